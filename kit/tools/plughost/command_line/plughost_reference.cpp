// plughost_reference NAME: one of plughost's tables as the manual shows it,
// in markdown, from the same tables the program takes them from; the docs'
// tables are compared with it (kit/tests/plughost/reference_tables.cmake).
// NAME is exit-codes, options, steps, limits, state or registrations.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/plughost/call/state_rows.h"
#include "tools/plughost/checks/step_table.h"
#include "tools/plughost/command_line/options.h"
#include "tools/plughost/registrations/registration_kinds.h"
#include "tools/plughost/reports/exit_codes.h"
#include "tools/plughost/reports/unicode_text.h"

namespace {

using plughost::ToUtf8;

// Text fit for a markdown table's cell.
std::string Cell(const std::wstring& text) {
  // A bare | would end the cell, even between backticks, so it gets a backslash: 1|2|3 becomes
  // 1\|2\|3. Going byte by byte is enough, because no byte of a multi-byte UTF-8 character equals
  // '|'.
  std::string cell;
  for (const char c : ToUtf8(text)) {
    if (c == '|') cell += '\\';
    cell += c;
  }
  return cell;
}

// Right for ASCII only, since each char becomes one wchar_t. It lets the narrow tables go through
// Cell, which takes wide text.
std::wstring Wide(const char* text) {
  std::wstring wide;
  for (const char* at = text; *at != '\0'; ++at) wide += static_cast<wchar_t>(*at);
  return wide;
}

// A whole value prints without decimals, 60.0 as "60"; to_wstring on a double writes six of them,
// so 2.5 prints as "2.500000". A whole value must fit in a long long.
std::wstring Number(double value) {
  if (value == std::floor(value)) return std::to_wstring(static_cast<long long>(value));
  return std::to_wstring(value);
}

void ExitCodes() {
  std::printf("| code | name | meaning |\n|---:|---|---|\n");
  for (const plughost::ExitCodeRow& row : plughost::kExitCodes) {
    std::printf("| %d | `%s` | %s |\n", row.code, row.name, Cell(Wide(row.meaning)).c_str());
  }
}

// Has the same name as the table's accessor, so the loops must write plughost::Options(); without
// the prefix the name would mean this function, which returns nothing.
void Options() {
  std::printf("| option | argument | commands | meaning |\n|---|---|---|---|\n");
  for (const plughost::OptionSpec& option : plughost::Options()) {
    std::wstring commands;
    for (const plughost::CommandSpec& command : plughost::Commands()) {
      // Turns the bit mask into names in the order of the command table: --lossy gives "action,
      // bench, pack".
      if ((option.commands & plughost::Bit(command.kind)) == 0) continue;
      commands += (commands.empty() ? L"" : L", ") + std::wstring(command.name);
    }
    // A switch has a null argument, which must not reach Cell, because building a wstring from
    // null is undefined. Its cell stays empty, without backticks.
    const std::string argument =
        option.argument == nullptr ? "" : "`" + Cell(option.argument) + "`";
    std::printf("| `%s` | %s | %s | %s |\n", Cell(option.name).c_str(), argument.c_str(),
                Cell(commands).c_str(), Cell(plughost::OptionHelp(option)).c_str());
  }
}

void Steps() {
  std::printf("| level | step | checks |\n|---:|---|---|\n");
  for (const plughost::Step& step : plughost::AllSteps()) {
    std::printf("| %d | %s | %s |\n", step.level, Cell(step.name).c_str(),
                Cell(plughost::StepChecks(step)).c_str());
  }
}

void Limits() {
  std::printf("| limit | value | meaning |\n|---|---:|---|\n");
  for (const plughost::StepLimit& limit : plughost::kStepLimits) {
    std::printf("| %s | %s | %s |\n", Cell(limit.name).c_str(), Cell(Number(limit.value)).c_str(),
                Cell(limit.meaning).c_str());
  }
}

// The owner is printed as it stands, not through Cell, so it must be narrow text without a '|'.
void State() {
  std::printf("| state | of | compared |\n|---|---|---|\n");
  for (const plughost::StateRowText& row : plughost::kStateRows) {
    std::printf("| %s | %s | %s |\n", Cell(Wide(row.name)).c_str(), row.owner,
                Cell(Wide(row.compared)).c_str());
  }
}

void Registrations() {
  std::printf("| left after unload | released by |\n|---|---|\n");
  for (const plughost::RegistrationKindText& kind : plughost::kRegistrationKinds) {
    std::string left = Cell(Wide(kind.left));
    // The text can hold a %s where a place in a module goes, and the manual shows a sample there.
    // Only the first is filled in; a row without one prints unchanged. The text is passed to
    // printf as an argument and not as the format, so a % in it does no harm.
    const std::size_t at = left.find("%s");
    if (at != std::string::npos) left.replace(at, 2, "x.dll+0x1370");
    std::printf("| %s | %s |\n", left.c_str(), Cell(Wide(kind.released)).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is taken, and it must match a name below in full, case included. Anything
  // else gets the usage line on stderr and exit code 2, with nothing on standard output that could
  // pass for a table.
  const char* name = argc == 2 ? argv[1] : "";
  if (std::strcmp(name, "exit-codes") == 0) {
    ExitCodes();
  } else if (std::strcmp(name, "options") == 0) {
    Options();
  } else if (std::strcmp(name, "steps") == 0) {
    Steps();
  } else if (std::strcmp(name, "limits") == 0) {
    Limits();
  } else if (std::strcmp(name, "state") == 0) {
    State();
  } else if (std::strcmp(name, "registrations") == 0) {
    Registrations();
  } else {
    std::fprintf(stderr,
                 "usage: plughost_reference exit-codes|options|steps|limits|state|registrations\n");
    return 2;
  }
  return 0;
}
