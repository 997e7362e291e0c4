#include "tools/plughost/call/call_state_runtime.h"

#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>
#include <mbctype.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "tools/host/proc_address.h"

namespace plughost {
namespace runtime_state {
namespace {

// Read by setting and setting back (the runtime has no other way): one
// guard at a time, so that no guard reads another's passing value.
std::mutex g_swapLock;

using Handler = void(__cdecl*)(int);
constexpr int kSignals[] = {SIGINT, SIGILL, SIGFPE, SIGSEGV, SIGTERM, SIGBREAK, SIGABRT};
constexpr const wchar_t* kSignalNames[] = {L"SIGINT",  L"SIGILL",   L"SIGFPE", L"SIGSEGV",
                                           L"SIGTERM", L"SIGBREAK", L"SIGABRT"};

Handler SignalHandler(int signal) {
  const Handler handler = std::signal(signal, SIG_DFL);
  if (handler != SIG_DFL && handler != SIG_ERR) std::signal(signal, handler);
  return handler;
}

std::wstring HandlerShown(std::uintptr_t handler) {
  if (handler == reinterpret_cast<std::uintptr_t>(SIG_DFL)) return L"the default";
  if (handler == reinterpret_cast<std::uintptr_t>(SIG_IGN)) return L"ignored";
  return L"a handler at " + CodeShown(handler);
}

// The new handler's functions, C++ names in msvcrt.dll.
using NewHandler = int(__cdecl*)(std::size_t);
struct NewHandlerFunctions {
#if defined(_WIN64)
  using QueryHandler = NewHandler(__cdecl*)();
  QueryHandler query =
      packplug::LoadedProcAddress<QueryHandler>(L"msvcrt.dll", "?_query_new_handler@@YAP6AH_K@ZXZ");
  using SetHandler = NewHandler(__cdecl*)(NewHandler);
  SetHandler set = packplug::LoadedProcAddress<SetHandler>(
      L"msvcrt.dll", "?_set_new_handler@@YAP6AH_K@ZP6AH0@Z@Z");
#else
  using QueryHandler = NewHandler(__cdecl*)();
  QueryHandler query =
      packplug::LoadedProcAddress<QueryHandler>(L"msvcrt.dll", "?_query_new_handler@@YAP6AHI@ZXZ");
  using SetHandler = NewHandler(__cdecl*)(NewHandler);
  SetHandler set = packplug::LoadedProcAddress<SetHandler>(L"msvcrt.dll",
                                                           "?_set_new_handler@@YAP6AHI@ZP6AHI@Z@Z");
#endif
  using QueryMode = int(__cdecl*)();
  QueryMode queryMode =
      packplug::LoadedProcAddress<QueryMode>(L"msvcrt.dll", "?_query_new_mode@@YAHXZ");
  using SetMode = int(__cdecl*)(int);
  SetMode setMode = packplug::LoadedProcAddress<SetMode>(L"msvcrt.dll", "?_set_new_mode@@YAHH@Z");
};
const NewHandlerFunctions& NewHandlers() {
  static const NewHandlerFunctions functions;
  return functions;
}

constexpr int kStreams[] = {0, 1, 2};
constexpr const wchar_t* kStreamNames[] = {L"standard input", L"standard output",
                                           L"standard error"};

int StreamMode(int descriptor) {
  const int mode = _setmode(descriptor, _O_TEXT);
  if (mode != -1 && mode != _O_TEXT) _setmode(descriptor, mode);
  return mode;
}

}  // namespace

void CaptureSignals(Snapshot* before) {
  std::lock_guard<std::mutex> hold(g_swapLock);
  before->numbers.clear();
  for (const int signal : kSignals) {
    before->numbers.push_back(reinterpret_cast<std::uintptr_t>(SignalHandler(signal)));
  }
}
void CompareSignals(const std::wstring& who, const Snapshot& before) {
  std::lock_guard<std::mutex> hold(g_swapLock);
  for (std::size_t index = 0; index < std::size(kSignals) && index < before.numbers.size();
       ++index) {
    const auto now = reinterpret_cast<std::uintptr_t>(SignalHandler(kSignals[index]));
    if (now == before.numbers[index]) continue;
    NoteCallProblem(who + L" changed the C runtime's handler of " + kSignalNames[index] +
                    L" (signal) from " + HandlerShown(before.numbers[index]) + L" to " +
                    HandlerShown(now) + L" and left it so");
    std::signal(kSignals[index], reinterpret_cast<Handler>(before.numbers[index]));
  }
}

std::uintptr_t ErrorMode() { return static_cast<std::uintptr_t>(_set_error_mode(_REPORT_ERRMODE)); }
void RestoreErrorMode(std::uintptr_t mode) { _set_error_mode(static_cast<int>(mode)); }
std::wstring ErrorModeShown(std::uintptr_t mode) {
  switch (mode) {
    case _OUT_TO_DEFAULT:
      return L"the default";
    case _OUT_TO_STDERR:
      return L"standard error";
    case _OUT_TO_MSGBOX:
      return L"a message box";
    default:
      return HexNumber(mode);
  }
}

void CaptureNewHandler(Snapshot* before) {
  const NewHandlerFunctions& functions = NewHandlers();
  before->numbers.assign(2, 0);
  if (functions.query != nullptr) {
    before->numbers[0] = reinterpret_cast<std::uintptr_t>(functions.query());
  }
  if (functions.queryMode != nullptr) {
    before->numbers[1] = static_cast<std::uintptr_t>(functions.queryMode());
  }
}
void CompareNewHandler(const std::wstring& who, const Snapshot& before) {
  Snapshot now;
  CaptureNewHandler(&now);
  const NewHandlerFunctions& functions = NewHandlers();
  if (now.numbers[0] != before.numbers[0] && functions.set != nullptr) {
    NoteCallProblem(who + L" changed the C runtime's new handler (_set_new_handler) from " +
                    (before.numbers[0] == 0 ? L"none" : CodeShown(before.numbers[0])) + L" to " +
                    (now.numbers[0] == 0 ? L"none" : CodeShown(now.numbers[0])) +
                    L" and left it so");
    functions.set(reinterpret_cast<NewHandler>(before.numbers[0]));
  }
  if (now.numbers[1] != before.numbers[1] && functions.setMode != nullptr) {
    NoteCallProblem(who + L" changed the C runtime's new mode (_set_new_mode) from " +
                    DecimalNumber(before.numbers[1]) + L" to " + DecimalNumber(now.numbers[1]) +
                    L" and left it so");
    functions.setMode(static_cast<int>(before.numbers[1]));
  }
}

// Looked up: not every msvcrt.dll has them, nor its import library.
std::uintptr_t FileMode() {
  using Get = int(__cdecl*)(int*);
  static const auto get = packplug::LoadedProcAddress<Get>(L"msvcrt.dll", "_get_fmode");
  int mode = 0;
  if (get != nullptr) get(&mode);
  return static_cast<std::uintptr_t>(mode);
}
void RestoreFileMode(std::uintptr_t mode) {
  using Set = int(__cdecl*)(int);
  static const auto set = packplug::LoadedProcAddress<Set>(L"msvcrt.dll", "_set_fmode");
  if (set != nullptr) set(static_cast<int>(mode));
}
std::wstring ModeShown(std::uintptr_t mode) {
  switch (mode) {
    case _O_TEXT:
      return L"text";
    case _O_BINARY:
      return L"binary";
    case _O_WTEXT:
      return L"UTF-16 text";
    case _O_U16TEXT:
      return L"UTF-16 text (_O_U16TEXT)";
    case _O_U8TEXT:
      return L"UTF-8 text";
    default:
      return HexNumber(mode);
  }
}

std::uintptr_t MultibyteCodePage() { return static_cast<std::uintptr_t>(_getmbcp()); }
void RestoreMultibyteCodePage(std::uintptr_t page) { _setmbcp(static_cast<int>(page)); }

std::uintptr_t Umask() {
  std::lock_guard<std::mutex> hold(g_swapLock);
  const int mask = _umask(0);
  _umask(mask);
  return static_cast<std::uintptr_t>(mask);
}
void RestoreUmask(std::uintptr_t mask) { _umask(static_cast<int>(mask)); }

void CaptureStreamModes(Snapshot* before) {
  std::lock_guard<std::mutex> hold(g_swapLock);
  before->numbers.clear();
  for (const int stream : kStreams) {
    before->numbers.push_back(static_cast<std::uintptr_t>(StreamMode(stream)));
  }
}
void CompareStreamModes(const std::wstring& who, const Snapshot& before) {
  std::lock_guard<std::mutex> hold(g_swapLock);
  for (std::size_t index = 0; index < std::size(kStreams) && index < before.numbers.size();
       ++index) {
    const auto now = static_cast<std::uintptr_t>(StreamMode(kStreams[index]));
    if (now == before.numbers[index]) continue;
    NoteCallProblem(who + L" changed the C runtime's mode of " + kStreamNames[index] +
                    L" (_setmode) from " + ModeShown(before.numbers[index]) + L" to " +
                    ModeShown(now) + L" and left it so");
    _setmode(kStreams[index], static_cast<int>(before.numbers[index]));
  }
}

}  // namespace runtime_state

std::vector<RuntimeHandler> RuntimeHandlersIn(std::uintptr_t start, std::uintptr_t end) {
  std::vector<RuntimeHandler> found;
  {
    std::lock_guard<std::mutex> hold(runtime_state::g_swapLock);
    for (std::size_t index = 0; index < std::size(runtime_state::kSignals); ++index) {
      const auto handler = reinterpret_cast<std::uintptr_t>(
          runtime_state::SignalHandler(runtime_state::kSignals[index]));
      if (handler >= start && handler < end) {
        found.push_back({std::wstring(L"the C runtime's handler of ") +
                             runtime_state::kSignalNames[index] + L" (signal)",
                         handler});
      }
    }
  }
  if (runtime_state::NewHandlers().query != nullptr) {
    const auto handler = reinterpret_cast<std::uintptr_t>(runtime_state::NewHandlers().query());
    if (handler >= start && handler < end) {
      found.push_back({L"the C runtime's new handler (_set_new_handler)", handler});
    }
  }
  return found;
}

}  // namespace plughost
