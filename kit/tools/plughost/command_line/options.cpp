/*
 * Holds the tables of commands and options and turns a command's words into a CommandLine, then
 * back into the words for a worker. ParseCommandLine looks each option up in the table, lets Apply
 * check and store its value, and records it in `given`; WorkerWords later replays the forwarded
 * ones from there. ResultFilesNamed walks the raw words on its own, without a parse, so it also
 * works on a line the parser would refuse. The tables are filled during static initialization and
 * not changed afterwards, so code that runs before main should not read them.
 */
#include "tools/plughost/command_line/options.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "tools/plughost/command_line/exit_codes.h"
#include "tools/plughost/run/step_table.h"

namespace plughost {
namespace {

// Short names for the command bits, so that a row of kOptions can join the commands it applies to
// with |.
constexpr unsigned kInfo = Bit(CommandKind::kInfo);
constexpr unsigned kAction = Bit(CommandKind::kAction);
constexpr unsigned kCheck = Bit(CommandKind::kCheck);
constexpr unsigned kBench = Bit(CommandKind::kBench);
constexpr unsigned kPack = Bit(CommandKind::kPack);

// The rows must stay in the order of CommandKind, because SpecOf uses the enum's value as an
// index. A new command needs its row at the same place as its enumerator. The two flags are
// takesPath and takesArguments: pack has only the second, so its first operand is already an
// argument and not a plugin.
const std::vector<CommandSpec> kCommands = {
    {CommandKind::kInfo, L"info", true, false,
     L"Calls Info and prints the seven description items with their meanings."},
    {CommandKind::kAction, L"action", true, true,
     L"Packs the arguments as a request; calls Window, OnLoad, Action and OnUnload in the order "
     L"a host does; prints the reply's items. Example: plughost action myplugin.dll --raw "
     L"\"first argument\" second"},
    {CommandKind::kCheck, L"check", true, false,
     L"Checks what a host relies on, step by step, one line a check (ok, warn or FAIL), then N "
     L"passed, M failed. Each level adds steps to the one before; level 1 is the default. Every "
     L"call is watched: the request is read-only and guarded, the slot faults if read, the reply "
     L"must be a true BSTR, Action must return 0, and the thread's and process's state must be "
     L"left as it was found. A step or the run past its limit, or a call that did not return, "
     L"leaves the steps after it reported as not run."},
    {CommandKind::kBench, L"bench", true, true,
     L"Info and Action calls a second, median and 99th-percentile latency, from one thread and "
     L"from 4; Action with the arguments packed, or the request as given."},
    {CommandKind::kPack, L"pack", false, true,
     L"Prints the arguments as a packed list. Example: plughost pack abc 1 prints "
     L"00000000020000000003abc00000000011"},
    {CommandKind::kUnpack, L"unpack", false, false,
     L"Reads a packed list from standard input, exactly, and prints its items; a final line "
     L"break is dropped only when it alone makes the list malformed."},
};

// Rows are found by name or id, not by position, so their order only decides how the usage lines
// and --help list them. The two flags are resultFile and forwarded. An option that changes how the
// worker makes its calls must have forwarded set, or WorkerWords leaves it out. A new option also
// needs a case in Apply; without one it is accepted and has no effect.
const std::vector<OptionSpec> kOptions = {
    {OptionId::kLevel, L"--level", L"1|2|3", kCheck, false, false,
     L"the level of checks; each adds steps to the one before (1 by default)"},
    {OptionId::kStep, L"--step", L"NAME[,NAME...]", kCheck, false, false,
     L"only the steps named (and the load step, when one needs the plugin loaded), for instance "
     L"--step \"threads,leaks\"; not with --level"},
    {OptionId::kList, L"--list", nullptr, kCheck, false, false,
     L"names every step and what it checks, and checks nothing"},
    {OptionId::kWindow, L"--window", L"HANDLE", kAction, false, true,
     L"the window handle Window is given, decimal or 0x hex (0 by default)"},
    {OptionId::kRaw, L"--raw", nullptr, kAction, false, true,
     L"also prints the packed request and reply"},
    {OptionId::kSeconds, L"--seconds", L"SECONDS", kBench, false, true,
     L"how long each measurement calls (1 s by default)"},
    {OptionId::kLossy, L"--lossy", nullptr, kAction | kBench | kPack, false, true,
     L"sends a character the ANSI code page cannot represent as its default character"},
    {OptionId::kAllowEmpty, L"--allow-empty", nullptr, kAction | kBench | kPack, false, true,
     L"sends an empty argument, which ends the packed list"},
    {OptionId::kTimeout, L"--timeout", L"SECONDS", kInfo | kAction | kCheck | kBench, false, true,
     L"how long a call, or a run of calls in which none returns, may take (60 s by default)"},
    {OptionId::kStepTimeout, L"--step-timeout", L"SECONDS", kCheck, false, false,
     L"how long a step may take (180 s by default)"},
    {OptionId::kRunTimeout, L"--run-timeout", L"SECONDS", kCheck, false, false,
     L"how long all the steps may take (480 s by default)"},
    {OptionId::kSeed, L"--seed", L"N", kCheck, false, false,
     L"replays a run's seeded calls (a new seed each run by default; the summary names it)"},
    {OptionId::kJson, L"--json", L"FILE", kCheck, true, false,
     L"writes the results as JSON, whatever the outcome"},
    {OptionId::kJunit, L"--junit", L"FILE", kCheck, true, false,
     L"writes the results as JUnit XML, whatever the outcome"},
    {OptionId::kRequests, L"--requests", L"FOLDER", kCheck, false, false,
     L"adds the plugin's own requests (*.request, UTF-8) to the steps that send requests"},
    {OptionId::kRequest, L"--request", L"TEXT", kAction | kBench, false, true,
     L"sends TEXT as the request exactly, well-formed or not, instead of arguments"},
    {OptionId::kRequestFile, L"--request-file", L"FILE", kAction | kBench, false, true,
     L"sends the file's text (UTF-8) exactly, of any length, instead of arguments"},
    {OptionId::kInProcess, L"--in-process", nullptr, kInfo | kAction, false, false,
     L"makes the calls in plughost's own process, unwatched, with no worker: for a debugger"},
};

// The whole word must match, case included: there are no abbreviations, and "--level=2" is not
// split at the equals sign. Gives null for an unknown name.
const OptionSpec* OptionNamed(const std::wstring& name) {
  const auto found =
      std::find_if(kOptions.begin(), kOptions.end(),
                   [&name](const OptionSpec& option) { return name == option.name; });
  return found == kOptions.end() ? nullptr : &*found;
}

const CommandSpec& SpecOf(CommandKind kind) { return kCommands[static_cast<std::size_t>(kind)]; }

// A number of seconds, above 0 and at most a day.
bool ParseSeconds(const std::wstring& text, double* seconds) {
  wchar_t* end = nullptr;
  const double value = std::wcstod(text.c_str(), &end);
  // Written as !(value > 0) so that a NaN, which wcstod can read, is refused too; an infinity
  // fails the upper limit. The test of *end refuses trailing text, as in "5s". On refusal *seconds
  // keeps its earlier value.
  if (text.empty() || *end != L'\0' || !(value > 0) || value > 86400) return false;
  *seconds = value;
  return true;
}

// Decimal or 0x hex, nothing else.
bool ParseNumber(const std::wstring& text, std::uint64_t* number) {
  // The size test asks for at least one digit after the prefix. "0x" alone is therefore read as
  // decimal and refused at its x.
  const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
  const std::wstring digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 16) return false;
  // wcstoull would itself take leading spaces, a sign or a second 0x, so each character is checked
  // first: "-1" is refused here instead of wrapping round to a huge number. Sixteen hex digits
  // fill 64 bits exactly, so a hex value that gets this far cannot overflow.
  for (const wchar_t digit : digits) {
    if (!(hex ? std::iswxdigit(static_cast<wint_t>(digit))
              : std::iswdigit(static_cast<wint_t>(digit)))) {
      return false;
    }
  }
  if (!hex && digits.size() > 19) return false;
  *number = static_cast<std::uint64_t>(std::wcstoull(digits.c_str(), nullptr, hex ? 16 : 10));
  return true;
}

// The step names of --step's value: separated by commas, spaces around each
// dropped.
std::vector<std::wstring> StepNames(const std::wstring& value) {
  std::vector<std::wstring> names;
  std::size_t at = 0;
  // The test is <= so that the text after the last comma counts even when it is empty: "a," gives
  // "a" and an empty name. The result therefore has at least one name, which the check of --level
  // against --step in ParseCommandLine relies on.
  while (at <= value.size()) {
    std::size_t end = value.find(L',', at);
    if (end == std::wstring::npos) end = value.size();
    std::wstring name = value.substr(at, end - at);
    // For a name of spaces only, find_first_not_of gives npos and this erases everything. The next
    // line then gets npos again, and npos + 1 wraps to 0, which is a valid position in the empty
    // string.
    name.erase(0, name.find_first_not_of(L' '));
    name.erase(name.find_last_not_of(L' ') + 1);
    names.push_back(name);
    at = end + 1;
  }
  return names;
}

// Applies one option's value; "" when it is taken, else why not.
std::wstring Apply(const OptionSpec& option, const std::wstring& value, const ParseSeams& seams,
                   CommandLine* command) {
  const std::wstring word = option.name;
  switch (option.id) {
    case OptionId::kRaw:
      command->raw = true;
      break;
    case OptionId::kLossy:
      command->lossy = true;
      break;
    case OptionId::kAllowEmpty:
      command->allowEmpty = true;
      break;
    case OptionId::kList:
      command->list = true;
      break;
    case OptionId::kInProcess:
      command->inProcess = true;
      break;
    case OptionId::kWindow:
      if (!ParseNumber(value, &command->window)) {
        return L"--window takes a number, decimal or 0x hex, not \"" + value + L"\"";
      }
      break;
    case OptionId::kTimeout:
    case OptionId::kSeconds:
    case OptionId::kStepTimeout:
    case OptionId::kRunTimeout: {
      // The four time options share one check and differ only in the field they set. Given twice,
      // the last value stands.
      double* seconds = option.id == OptionId::kTimeout       ? &command->timeout
                        : option.id == OptionId::kSeconds     ? &command->seconds
                        : option.id == OptionId::kStepTimeout ? &command->stepTimeout
                                                              : &command->runTimeout;
      if (!ParseSeconds(value, seconds)) {
        return word + L" takes a number of seconds, not \"" + value + L"\"";
      }
      break;
    }
    case OptionId::kLevel:
      if (value != L"1" && value != L"2" && value != L"3") {
        return L"--level is 1, 2 or 3, not \"" + value + L"\"";
      }
      // The test above leaves one character from 1 to 3, so subtracting L'0' gives the number.
      // hasLevel tells a typed --level 1 from the default of 1, which must not clash with --step.
      command->level = value[0] - L'0';
      command->hasLevel = true;
      break;
    case OptionId::kStep: {
      command->steps = StepNames(value);
      std::vector<const Step*> steps;
      std::wstring unknown;
      // Looked up only to refuse an unknown name while parsing; the steps found are dropped and
      // the names are what is kept. A second --step replaces the first one's names.
      if (!StepsNamed(command->steps, &steps, &unknown)) {
        return L"--step: no step is named \"" + unknown + L"\" (plughost check --list names them)";
      }
      break;
    }
    case OptionId::kSeed: {
      std::uint64_t seed = 0;
      // ParseNumber takes up to 64 bits, so the range is checked before the cast below, which
      // would otherwise cut 4294967296 down to 0 without a word. Hex works here too: 0x10 is seed
      // 16.
      if (!ParseNumber(value, &seed) || seed > 0xFFFFFFFFu) {
        return L"--seed takes a number from 0 to 4294967295, not \"" + value + L"\"";
      }
      command->hasSeed = true;
      command->seed = static_cast<std::uint32_t>(seed);
      break;
    }
    case OptionId::kJson:
    case OptionId::kJunit: {
      std::wstring& path = option.id == OptionId::kJson ? command->json : command->junit;
      const std::wstring& other = option.id == OptionId::kJson ? command->junit : command->json;
      // The path doubles as the mark that the option was given, so an empty value has to be
      // refused below, or a second --json would go unnoticed.
      if (!path.empty()) return word + L" is given twice: one file of each kind";
      if (value.empty()) return word + L" needs a file";
      if (value == other) return L"--json and --junit name the same file";
      path = value;
      break;
    }
    case OptionId::kRequests:
      command->requests = value;
      break;
    case OptionId::kRequest:
    case OptionId::kRequestFile:
      // Both options set the same flag, so giving either one twice is refused as well as giving
      // one of each.
      if (command->hasRequest) return L"one request only: --request or --request-file";
      command->hasRequest = true;
      command->request = value;
      // For --request-file, `request` holds the path only until the seam overwrites it with the
      // file's text. An unset seam counts as a file that cannot be read, since calling an empty
      // std::function would throw.
      if (option.id == OptionId::kRequestFile &&
          !(seams.readRequestFile && seams.readRequestFile(value, &command->request))) {
        return L"--request-file: cannot read \"" + value + L"\"";
      }
      break;
  }
  return L"";
}

}  // namespace

const std::vector<CommandSpec>& Commands() { return kCommands; }
const std::vector<OptionSpec>& Options() { return kOptions; }

const CommandSpec* CommandNamed(const std::wstring& name) {
  const auto found =
      std::find_if(kCommands.begin(), kCommands.end(),
                   [&name](const CommandSpec& command) { return name == command.name; });
  return found == kCommands.end() ? nullptr : &*found;
}

// The result of the search is dereferenced without a test, so every OptionId must have a row in
// kOptions.
const OptionSpec& OptionOf(OptionId id) {
  return *std::find_if(kOptions.begin(), kOptions.end(),
                       [id](const OptionSpec& option) { return option.id == id; });
}

// Expects a CommandLine with its default values: the checks for repeats and for a missing plugin
// read fields that earlier words may have set, and nothing is reset here first. It stops at the
// first problem, and the fields set before that keep their values, apart from the two result paths
// cleared below.
int ParseCommandLine(CommandKind kind, const std::vector<std::wstring>& words,
                     const ParseSeams& seams, CommandLine* command) {
  const CommandSpec& spec = SpecOf(kind);
  command->kind = kind;
  const auto refuse = [command](const std::wstring& problem) {
    command->problem = problem;
    return static_cast<int>(kUsage);
  };
  bool options = true;
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::wstring& word = words[at];
    // Only the first "--" is dropped. A later one is an ordinary operand, so "pack -- --" packs
    // the argument "--".
    if (options && word == L"--") {
      options = false;
      continue;
    }
    // A lone "-" is too short to be an option and counts as an operand.
    if (options && word.size() > 1 && word[0] == L'-') {
      const OptionSpec* option = OptionNamed(word);
      // An option that exists but belongs to another command is refused in the same words as an
      // unknown one, so "info --raw" says "unknown option --raw".
      if (option == nullptr || (option->commands & Bit(kind)) == 0) {
        return refuse(L"unknown option " + word);
      }
      // Steps on to the value only when the option takes one. The next word is the value whatever
      // it looks like: "--request --raw" sends the text "--raw".
      if (option->argument != nullptr && ++at == words.size()) {
        return refuse(word + L" needs a value");
      }
      const std::wstring value = option->argument != nullptr ? words[at] : L"";
      const std::wstring problem = Apply(*option, value, seams, command);
      if (!problem.empty()) {
        if (option->resultFile) {
          // A result file named twice: neither is written.
          command->json.clear();
          command->junit.clear();
        }
        return refuse(problem);
      }
      // Recorded only after Apply has taken it, and as typed. For --request-file that is the path,
      // so WorkerWords hands on the path and not the file's text.
      command->given.emplace_back(option->id, value);
      continue;
    }
    // The first operand fills the path and the later ones fall through to the arguments: "action
    // p.dll a b" gives path p.dll and arguments a and b.
    if (spec.takesPath && command->path.empty()) {
      command->path = word;
    } else if (spec.takesArguments) {
      command->arguments.push_back(word);
    } else if (kind == CommandKind::kUnpack) {
      return refuse(L"unpack reads standard input and takes no arguments");
    } else {
      return refuse(L"unexpected \"" + word + L"\"");
    }
  }
  // Conflicts are checked after the loop because options and operands may come in any order, so
  // either half of a pair can be the later one.
  if (command->hasLevel && !command->steps.empty()) {
    return refuse(L"--level and --step: one or the other");
  }
  // --list only names the steps, so "check --list" needs no plugin.
  if (spec.takesPath && command->path.empty() && !command->list) return refuse(L"which plugin?");
  if (command->hasRequest && !command->arguments.empty()) {
    return refuse(
        L"--request and --request-file send the request as given, so they take no arguments");
  }
  return kOk;
}

// Ignores which command is meant and whether the line is valid. For "--json a.json --json b.json"
// it gives both paths, although the parser refuses that line.
std::vector<std::wstring> ResultFilesNamed(const std::vector<std::wstring>& words) {
  std::vector<std::wstring> paths;
  for (std::size_t at = 0; at < words.size() && words[at] != L"--"; ++at) {
    const OptionSpec* option = OptionNamed(words[at]);
    if (option == nullptr || option->argument == nullptr || at + 1 == words.size()) continue;
    // Passes over the value as the parser does, so a value that looks like an option is not taken
    // for one: in "--request --json x", x is not a result file.
    ++at;
    if (option->resultFile && !words[at].empty()) paths.push_back(words[at]);
  }
  return paths;
}

std::vector<std::wstring> WorkerWords(const CommandLine& command) {
  std::vector<std::wstring> words{SpecOf(command.kind).name};
  for (const auto& [id, value] : command.given) {
    const OptionSpec& option = OptionOf(id);
    if (!option.forwarded) continue;
    words.push_back(option.name);
    if (option.argument != nullptr) words.push_back(value);
  }
  // Ends the options before the operands, so that a path or argument starting with "-" stays an
  // operand. "action p.dll -- --raw" becomes: action, --, p.dll, --raw.
  words.push_back(L"--");
  if (!command.path.empty()) words.push_back(command.path);
  words.insert(words.end(), command.arguments.begin(), command.arguments.end());
  return words;
}

}  // namespace plughost
