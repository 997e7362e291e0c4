/*
 * Turns a parsed command line into calls on a plugin and returns the exit code. MakeCalls resolves
 * the plugin's path, builds the request and hands both on by the kind of command. It does not
 * check the arguments itself, so ArgumentsArriveAsTyped has to be asked beforehand. The functions
 * here share no state.
 */
#include "tools/plughost/command_line/command_calls.h"

#include <windows.h>

#include <cwchar>

#include "tools/host/requests.h"
#include "tools/plughost/call/plugin_commands.h"
#include "tools/plughost/command_line/exit_codes.h"
#include "tools/plughost/reports/console.h"
#include "tools/plughost/run/bench.h"

namespace plughost {
namespace {

std::wstring CharacterName(const std::wstring& text, std::size_t at) {
  unsigned code = text[at];
  std::size_t units = 1;
  // Only a high surrogate followed by a low one is joined; a lone half is named by its own value.
  // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, printed as U+1F600.
  if (code >= 0xD800 && code < 0xDC00 && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
      text[at + 1] < 0xE000) {
    code = 0x10000 + ((code - 0xD800) << 10) + (text[at + 1] - 0xDC00);
    units = 2;
  }
  wchar_t name[16];
  swprintf(name, 16, L"U+%04X", code);
  return text.substr(at, units) + L" (" + name + L")";
}

}  // namespace

std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  // The first call's size counts the terminator and this length does not, so a length of needed or
  // more means the path grew in between, as when the current directory changes; the path is then
  // returned as given.
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

ParseSeams WindowsParseSeams() {
  ParseSeams seams;
  seams.readRequestFile = [](const std::wstring& path, std::wstring* text) {
    return packplug::ReadRequestFile(path, text);
  };
  return seams;
}

bool ArgumentsArriveAsTyped(const std::vector<std::wstring>& arguments, bool lossy,
                            bool allowEmpty) {
  const UINT codePage = GetACP();
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::wstring& argument = arguments[index];
    if (argument.empty() && !allowEmpty) {
      Error(L"plughost: argument " + std::to_wstring(index + 1) +
            L" is empty, and an empty item ends a packed list, so the items after it would be "
            L"lost; --allow-empty sends it anyway\n");
      return false;
    }
    // Lossy waives only the character test; an empty argument has already been refused above.
    if (lossy) continue;
    for (std::size_t at = 0; at < argument.size(); ++at) {
      BOOL lost = FALSE;
      char bytes[8];
      // Both halves of a pair are converted in one call, since either alone would count as lost;
      // the step at the loop's end then skips the second half.
      const int units = (argument[at] >= 0xD800 && argument[at] < 0xDC00) ? 2 : 1;
      // Without WC_NO_BEST_FIT_CHARS a look-alike could be substituted without setting lost.
      const int written = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, &argument[at], units,
                                              bytes, sizeof bytes, nullptr, &lost);
      if (written == 0 || lost) {
        Error(L"plughost: argument " + std::to_wstring(index + 1) + L" has " +
              CharacterName(argument, at) + L" at character " + std::to_wstring(at + 1) +
              L", which the ANSI code page in force (" + std::to_wstring(codePage) +
              L") cannot represent: a plugin would read it as another character; --lossy "
              L"sends it anyway\n");
        return false;
      }
      at += static_cast<std::size_t>(units - 1);
    }
  }
  return true;
}

int MakeCalls(const CommandLine& command) {
  const std::wstring path = FullPath(command.path);
  switch (command.kind) {
    case CommandKind::kInfo:
      return InfoCalls(path, command.path);
    case CommandKind::kAction: {
      // A request given whole wins over arguments. The string is held here until ActionCalls has
      // returned.
      const HostString request =
          command.hasRequest ? ToBstr(command.request) : PackArguments(command.arguments);
      return ActionCalls(path, command.path, request, static_cast<std::uintptr_t>(command.window),
                         command.raw);
    }
    case CommandKind::kBench: {
      if (command.hasRequest) return Bench(path, command.path, command.request, command.seconds);
      // With no arguments the bench still sends one item, so the list is not empty.
      const HostString request =
          PackArguments(command.arguments.empty() ? std::vector<std::wstring>{L"plughost bench"}
                                                  : command.arguments);
      return Bench(path, command.path, HostText(request.get()), command.seconds);
    }
    default:
      Error(CommandsUsage());
      return kUsage;
  }
}

}  // namespace plughost
