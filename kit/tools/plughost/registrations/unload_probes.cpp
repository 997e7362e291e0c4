#include "tools/plughost/registrations/unload_probes.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "tools/host/pe_image.h"
#include "tools/plughost/call/call_hooks.h"
#include "tools/plughost/channel/worker_channel.h"
#include "tools/plughost/registrations/plugin_registrations.h"
#include "tools/plughost/worker/owned_handle.h"

namespace plughost {
namespace {

constexpr DWORD kProbeException = 0xE0504C55;  // plughost's own, continuable
constexpr DWORD kPause = 300;                  // ms for timers and waits to come due

std::mutex g_lock;
std::vector<std::wstring> g_calls;
const wchar_t* g_probe = L"";
DWORD g_probingThread = 0;
// A thread a probe starts for a call that may land in the unloaded image on
// a path whose return cannot be made up: parked there when it does.
std::atomic<DWORD> g_helperThread{0};
// The bytes of arguments the callee of the probe now running would have
// taken off the stack (32-bit callbacks are __stdcall).
std::atomic<unsigned> g_argumentBytes{0};

void Note(const std::wstring& line) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (const std::wstring& known : g_calls) {
    if (known == line) return;
  }
  g_calls.push_back(line);
}

[[noreturn]] void ParkForever() {
  for (;;) Sleep(INFINITE);
}

// Sees a call into the unloaded image before anything else does.
LONG WINAPI CatchCallIntoUnloaded(EXCEPTION_POINTERS* exception) {
  const void* at = exception->ExceptionRecord->ExceptionAddress;
  if (!InWatchedImage(at)) return EXCEPTION_CONTINUE_SEARCH;
  CONTEXT& context = *exception->ContextRecord;
  const DWORD self = GetCurrentThreadId();
  const bool probing = self == g_probingThread;
  Note(std::wstring(L"after OnUnload and FreeLibrary, ") +
       (probing || self == g_helperThread
            ? std::wstring(g_probe)
            : L"a thread of the system's (while plughost was " + std::wstring(g_probe) + L")") +
       L" called into the unloaded plugin (at " + WatchedAddress(at) + L")");
#if defined(_WIN64)
  if (probing) {
    // The callee's return, with 0: its return address is on top.
    context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
    context.Rsp += 8;
    context.Rax = 0;
  } else {
    context.Rip = reinterpret_cast<DWORD64>(&ParkForever);
    context.Rsp = (context.Rsp & ~DWORD64{15}) - 8;
  }
#else
  if (probing) {
    context.Eip = *reinterpret_cast<DWORD*>(context.Esp);
    context.Esp += 4 + g_argumentBytes;
    context.Eax = 0;
  } else {
    context.Eip = reinterpret_cast<DWORD>(&ParkForever);
    context.Esp &= ~DWORD{15};
  }
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

// The handler of last resort for the probe's exception: every other
// handler is called before it.
LONG WINAPI HandleProbe(EXCEPTION_POINTERS* exception) {
  return exception->ExceptionRecord->ExceptionCode == kProbeException ? EXCEPTION_CONTINUE_EXECUTION
                                                                      : EXCEPTION_CONTINUE_SEARCH;
}

struct VectoredHandler {
  VectoredHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler)
      : handle(AddVectoredExceptionHandler(first, handler)) {}
  ~VectoredHandler() {
    if (handle != nullptr) RemoveVectoredExceptionHandler(handle);
  }
  VectoredHandler(const VectoredHandler&) = delete;
  VectoredHandler& operator=(const VectoredHandler&) = delete;
  PVOID handle;
};

void StartProbe(const wchar_t* what, std::size_t argumentBytes) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_probe = what;
  }
  g_argumentBytes = static_cast<unsigned>(argumentBytes);
  Calling(std::wstring(what) + L" after the plugin was unloaded", false);
}

DWORD WINAPI DoNothing(void*) { return 0; }

DWORD WINAPI RaiseProbeException(void*) {
  RaiseException(kProbeException, 0, 0, nullptr);
  return 0;
}

// The image EndOnCallIntoUnloadedImage was given, as [start, end), the
// thread that unloads it, and the step's status.
std::atomic<std::uintptr_t> g_endingImageStart{0};
std::atomic<std::uintptr_t> g_endingImageEnd{0};
std::atomic<DWORD> g_unloadingThread{0};
std::atomic<int> g_stepStatus{0};
// Whether the image is the one the registrations watch instead.
std::atomic<bool> g_endingWatched{false};

LONG WINAPI EndAtCallIntoUnloaded(EXCEPTION_POINTERS* exception) {
  const auto at = reinterpret_cast<std::uintptr_t>(exception->ExceptionRecord->ExceptionAddress);
  const bool inImage = g_endingWatched
                           ? InWatchedImage(exception->ExceptionRecord->ExceptionAddress)
                           : at >= g_endingImageStart && at < g_endingImageEnd;
  if (!inImage || GetCurrentThreadId() == g_unloadingThread) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const int status = g_stepStatus;
  channel::End(status);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ParkForever();
}

}  // namespace

namespace {

void EndAtCallsFromNowOn(int status) {
  g_stepStatus = status;
  g_unloadingThread = GetCurrentThreadId();
  // Kept until the worker ends.
  static PVOID const handler = AddVectoredExceptionHandler(1, &EndAtCallIntoUnloaded);
  static_cast<void>(handler);
}

}  // namespace

void EndOnCallIntoUnloadedImage(HMODULE module, int status) {
  if (module == nullptr) return;
  const packplug::LoadedRange image = packplug::LoadedImageRange(module);
  g_endingImageStart = image.start;
  g_endingImageEnd = image.end;
  EndAtCallsFromNowOn(status);
}

void EndOnCallIntoWatchedImage(int status) {
  g_endingWatched = true;
  EndAtCallsFromNowOn(status);
}

UnloadedCodeCatcher::UnloadedCodeCatcher() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.clear();
    g_probe = L"unloading the plugin (FreeLibrary)";
  }
  // A fiber-local storage callback takes one argument.
  g_argumentBytes = sizeof(void*);
  g_probingThread = GetCurrentThreadId();
  handler_ = AddVectoredExceptionHandler(1, &CatchCallIntoUnloaded);
}

UnloadedCodeCatcher::~UnloadedCodeCatcher() {
  if (handler_ != nullptr) RemoveVectoredExceptionHandler(handler_);
  g_probingThread = 0;
}

int UnloadedCodeCatcher::Probe(const OwnedWindow& window,
                               const std::function<void(const std::wstring&)>& found) {
  int count = 0;
  const auto pass = [&found, &count] {
    std::vector<std::wstring> calls;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      calls.swap(g_calls);
    }
    for (const std::wstring& call : calls) found(call);
    count += static_cast<int>(calls.size());
  };
  pass();  // what unloading called
  {
    const VectoredHandler last(0, &HandleProbe);
    // On a thread of its own: a handler left behind may be called in
    // the middle of the system's dispatch.
    StartProbe(L"raising and handling an exception", 0);
    DWORD id = 0;
    if (const OwnedHandle thread{
            CreateThread(nullptr, 0, &RaiseProbeException, nullptr, CREATE_SUSPENDED, &id)}) {
      g_helperThread = id;
      ResumeThread(thread.get());
      WaitForSingleObject(thread.get(), 3000);
      g_helperThread = 0;
    }
  }
  pass();
  // A window procedure takes four.
  StartProbe(L"sending the host's window a message", 4 * sizeof(void*));
  window.Ping();
  pass();
  StartProbe(L"pumping the host's thread's messages", 4 * sizeof(void*));
  const ULONGLONG until = GetTickCount64() + kPause;
  do {
    window.Pump();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  } while (GetTickCount64() < until);
  pass();
  StartProbe(L"starting and ending a thread", sizeof(void*));
  if (const OwnedHandle thread{CreateThread(nullptr, 0, &DoNothing, nullptr, 0, nullptr)}) {
    WaitForSingleObject(thread.get(), 5000);
  }
  pass();
  return count;
}

}  // namespace plughost
