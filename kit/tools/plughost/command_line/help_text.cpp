// The usage lines and --help, from the tables of options.cpp and exit_codes.h.
#include <iterator>

#include "tools/plughost/command_line/exit_codes.h"
#include "tools/plughost/command_line/options.h"

namespace plughost {
namespace {

// Indexes the table by the enum's value, so the rows of Commands() must stand in the order of
// CommandKind. A row moved out of that order would give one command the name, help and operand
// rules of another.
const CommandSpec& SpecOf(CommandKind kind) { return Commands()[static_cast<std::size_t>(kind)]; }

// Words wrapped at 79 columns, each line after the first indented to `indent`.
std::wstring Wrapped(const std::wstring& first, const std::vector<std::wstring>& words,
                     std::size_t indent) {
  constexpr std::size_t kWidth = 79;
  std::wstring text;
  std::wstring line = first;
  for (const std::wstring& word : words) {
    // The added 1 is the space before the word. The test against indent keeps a line that holds
    // nothing but its indentation from going out as a blank one. A word too long for the width is
    // never cut: it gets a line of its own and runs past column 79.
    if (line.size() + 1 + word.size() > kWidth && line.size() > indent) {
      text += line + L"\n";
      line.assign(indent, L' ');
      line += word;
    } else {
      // A line that is empty or ends in a space takes the word directly, so `first` may be empty,
      // or plain indentation as in HelpText. After "Exit codes:" a space goes in.
      line += (line.empty() || line.back() == L' ' ? L"" : L" ") + word;
    }
  }
  return text + line + L"\n";
}

std::vector<std::wstring> WordsOf(const std::wstring& text) {
  std::vector<std::wstring> words;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(L' ', at);
    if (end == std::wstring::npos) end = text.size();
    // Spaces in a row, or at the start, give end == at and are passed over, so no empty word
    // reaches Wrapped.
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// Widens char by char, which is right for ASCII only, so the meanings in exit_codes.h must stay
// ASCII.
std::wstring Wide(const char* text) {
  std::wstring wide;
  for (const char* at = text; *at != '\0'; ++at) wide += static_cast<wchar_t>(*at);
  return wide;
}

// "PREFIXplughost info PLUGIN.dll [--timeout SECONDS] ...", wrapped.
std::wstring Synopsis(CommandKind kind, const std::wstring& prefix) {
  const CommandSpec& spec = SpecOf(kind);
  const std::wstring first = prefix + L"plughost " + std::wstring(spec.name);
  std::vector<std::wstring> words;
  if (spec.takesPath) words.push_back(L"PLUGIN.dll");
  for (const OptionSpec& option : Options()) {
    if ((option.commands & Bit(kind)) == 0) continue;
    // An option and its value's name go in as one word, inner space included, so that wrapping
    // cannot part "[--timeout" from "SECONDS]".
    words.push_back(L"[" + std::wstring(option.name) +
                    (option.argument != nullptr ? L" " + std::wstring(option.argument) : L"") +
                    L"]");
  }
  if (spec.takesArguments) words.push_back(L"[[--] ARG ...]");
  if (kind == CommandKind::kUnpack) words.push_back(L"(the packed list on standard input)");
  // Later lines start under the first word after the command's name: "usage: plughost info" has 20
  // characters, so they are indented by 21.
  return Wrapped(first, words, first.size() + 1);
}

}  // namespace

std::wstring UsageOf(CommandKind kind) { return Synopsis(kind, L"usage: "); }

std::wstring CommandsUsage() {
  std::wstring names;
  for (const CommandSpec& command : Commands()) {
    names += (names.empty() ? L"" : L"|") + std::wstring(command.name);
  }
  return L"usage: plughost " + names + L" ... (plughost --help for more)\n";
}

std::wstring HelpText() {
  std::wstring help = L"plughost: calls a plugin DLL the way its host application does.\n\n";
  for (const CommandSpec& command : Commands()) {
    help += Synopsis(command.kind, L"  ");
    help += Wrapped(L"      ", WordsOf(command.help), 6);
    // An option is explained again under each command it applies to, in table order, so --timeout
    // appears four times.
    for (const OptionSpec& option : Options()) {
      if ((option.commands & Bit(command.kind)) == 0) continue;
      help += Wrapped(
          L"      " + std::wstring(option.name) +
              (option.argument != nullptr ? L" " + std::wstring(option.argument) : L"") + L":",
          WordsOf(option.help), 10);
    }
  }
  // --version has no row in the command or option table, so its line is written out here.
  help += L"  plughost --version\n\n";
  help += Wrapped(
      L"",
      WordsOf(L"Text: arguments are sent in the ANSI code page in force, as a host's text "
              L"reaches the plugin; a character that code page cannot represent is refused "
              L"unless --lossy sends it as the code page's default character. An empty argument "
              L"would end the packed list, so it is refused unless --allow-empty."),
      0);
  help += L"\n";
  help += Wrapped(
      L"",
      WordsOf(L"Every call into the plugin runs in a child process in a job object (unless "
              L"--in-process): a crash, an ended process or thread, or a call that never returns "
              L"(--timeout) is reported, not fatal; check also ends a call that keeps its caller "
              L"waiting 5 s, asleep or blocked. Limits count the processor time of the worker's "
              L"threads and the time in which none of them ran, not the time a busy machine kept "
              L"them waiting for a processor; wall time counts only against a ceiling five times "
              L"as far. The plugin's own output is shown as such."),
      0);
  std::wstring codes = L"Exit codes:";
  std::vector<std::wstring> words;
  for (std::size_t at = 0; at < std::size(kExitCodes); ++at) {
    const ExitCodeRow& row = kExitCodes[at];
    // The comma or final full stop is joined on before the split, so it stays with the row's last
    // word: row 0 gives "0" and "done,".
    std::vector<std::wstring> meaning =
        WordsOf(std::to_wstring(row.code) + L" " + Wide(row.meaning) +
                (at + 1 < std::size(kExitCodes) ? L"," : L"."));
    words.insert(words.end(), meaning.begin(), meaning.end());
  }
  help += L"\n" + Wrapped(codes, words, 0);
  return help;
}

}  // namespace plughost
