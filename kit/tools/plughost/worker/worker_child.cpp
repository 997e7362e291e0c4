#include "tools/plughost/worker/worker_child.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <mutex>

#include "tools/host/exception_text.h"
#include "tools/plughost/call/canaries.h"
#include "tools/plughost/channel/worker_channel.h"
#include "tools/plughost/command_line/exit_codes.h"
#include "tools/plughost/reports/console.h"
#include "tools/plughost/reports/report.h"
#include "tools/plughost/reports/unicode_text.h"
#include "tools/plughost/worker/owned_handle.h"

namespace plughost {
namespace {

std::atomic<DWORD> g_callingThread{0};
thread_local bool t_plughostThread = false;
std::atomic<bool> g_loading{false};
std::atomic<bool> g_cxxThrown{false};
char g_loadFault[MAX_PATH + 128] = "";
std::atomic<bool> g_loadFaultTaken{false};

// The read ends of the plugin's standard output and error, and twins of the
// standard handles as the worker started.
OwnedHandle g_pluginOutput;
OwnedHandle g_pluginError;
std::mutex g_pluginWritesLock;
const DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
OwnedHandle g_standard[3];

HANDLE OwnHandle(const std::wstring& value) {
  wchar_t* end = nullptr;
  const unsigned long long number = std::wcstoull(value.c_str(), &end, 10);
  if (value.empty() || *end != L'\0') return nullptr;
  const auto inherited = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number));
  // Kept from whatever the plugin starts.
  SetHandleInformation(inherited, HANDLE_FLAG_INHERIT, 0);
  return inherited;
}

constexpr DWORD kFastFail = 0xC0000409;        // STATUS_STACK_BUFFER_OVERRUN
constexpr DWORD kHeapCorruption = 0xC0000374;  // STATUS_HEAP_CORRUPTION

// GCC's SEH-based throw and the Microsoft compiler's.
constexpr DWORD kGccThrow = 0x20474343;
constexpr DWORD kMsvcThrow = 0xE06D7363;

[[noreturn]] void EndWorker(int status, const char* how) {
  if (channel::IsOpen()) {
    channel::Ended(status, how);
  } else {
    // In plughost's own process (--in-process): the line goes to the person.
    char line[MAX_PATH + 1024];
    const int length = std::snprintf(line, sizeof line, "plughost: %s\n", how);
    DWORD written = 0;
    if (length > 0) {
      WriteFile(GetStdHandle(STD_ERROR_HANDLE), line,
                static_cast<DWORD>(
                    std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1)),
                &written, nullptr);
    }
  }
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) Sleep(INFINITE);
}

bool IsCxxException(DWORD code) { return code == kGccThrow || code == kMsvcThrow; }

// __fastfail is the instruction int 0x29. Where the system gives it no
// meaning (an emulator), it arrives as a plain fault at the instruction or
// just after it: its bytes tell it apart, with the code in ecx/rcx.
bool IsFastFailInstruction(const EXCEPTION_POINTERS& exception, ULONG_PTR* code) {
  const auto at = reinterpret_cast<std::uintptr_t>(exception.ExceptionRecord->ExceptionAddress);
  // Each read apart: the two may lie on different pages.
  const auto isInstruction = [](std::uintptr_t address) {
    unsigned char bytes[2] = {};
    SIZE_T read = 0;
    return address != 0 &&
           ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), bytes,
                             sizeof bytes, &read) &&
           read == sizeof bytes && bytes[0] == 0xCD && bytes[1] == 0x29;
  };
  if (!isInstruction(at) && !(at >= 2 && isInstruction(at - 2))) return false;
#if defined(_WIN64)
  *code = static_cast<ULONG_PTR>(exception.ContextRecord->Rcx);
#else
  *code = static_cast<ULONG_PTR>(exception.ContextRecord->Ecx);
#endif
  return true;
}

// Whether a heap of the process fails its own check, as a block written
// past its end or freed twice leaves it: the crash that follows comes later,
// in the heap's own code. A fault while checking says so too.
std::atomic<bool> g_validatingHeaps{false};
bool HeapsCorrupted() {
  if (g_validatingHeaps.exchange(true)) return true;
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  bool corrupted = false;
  for (DWORD index = 0; index < count && index < 64 && !corrupted; ++index) {
    corrupted = !HeapValidate(heaps[index], HEAP_NO_SERIALIZE, nullptr);
  }
  g_validatingHeaps = false;
  return corrupted;
}

// Whether the fault is at an address where no code is, outside every
// module: the call went there through an overwritten return address (its
// stack overrun) or function pointer.
bool RanWhereNoCodeIs(const EXCEPTION_RECORD& record) {
  HMODULE module = nullptr;
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(record.ExceptionAddress), &module)) {
    return false;
  }
  MEMORY_BASIC_INFORMATION region{};
  return VirtualQuery(record.ExceptionAddress, &region, sizeof region) != sizeof region ||
         region.State != MEM_COMMIT ||
         (region.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                            PAGE_EXECUTE_WRITECOPY)) == 0;
}

LONG WINAPI ReportFault(EXCEPTION_POINTERS* exception) {
  char what[MAX_PATH + 128];
  if (packplug::DescribeException(*exception->ExceptionRecord, what, sizeof what) < 0) {
    what[0] = '\0';
  }
  char line[sizeof what + 640];
  const char* calling = channel::WhatIsCalled();
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  const char* canary = nullptr;
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
    canary = CanaryHitAt(record.ExceptionInformation[1], record.ExceptionInformation[0] == 1);
  }
  if (canary != nullptr) {
    std::snprintf(line, sizeof line, "%s %s: %s", calling, canary, what);
  } else if (ULONG_PTR code = 0;
             record.ExceptionCode == kFastFail || IsFastFailInstruction(*exception, &code)) {
    // Where a system raises it for handlers to see, its first parameter is
    // the fast-fail code.
    if (record.ExceptionCode == kFastFail) {
      code = record.NumberParameters >= 1 ? record.ExceptionInformation[0] : 0;
    }
    std::snprintf(line, sizeof line, "%s failed fast (status 0xC0000409, code %lu%s): %s", calling,
                  static_cast<unsigned long>(code),
                  code == 2 ? ", a stack buffer overrun found by the compiler's stack check" : "",
                  what);
  } else if (record.ExceptionCode == kHeapCorruption) {
    std::snprintf(line, sizeof line,
                  "the system heap found itself corrupted during %s (a block freed twice or "
                  "written past its end): %s",
                  calling, what);
  } else if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
              record.ExceptionCode == EXCEPTION_ILLEGAL_INSTRUCTION) &&
             RanWhereNoCodeIs(record)) {
    std::snprintf(line, sizeof line,
                  "%s overran its stack, or a function pointer: it went on at an address where no "
                  "code is, as through an overwritten return address (%s); the native lane's "
                  "AddressSanitizer names the line that did it",
                  calling, what);
  } else if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
              record.ExceptionCode == EXCEPTION_ILLEGAL_INSTRUCTION) &&
             HeapsCorrupted()) {
    std::snprintf(line, sizeof line,
                  "%s corrupted the heap: a block written past its end or freed twice (the heap "
                  "fails its own check; the crash came later: %s); the native lane's "
                  "AddressSanitizer names the line that did it",
                  calling, what);
  } else if (IsCxxException(record.ExceptionCode)) {
    std::snprintf(line, sizeof line, "a C++ exception escaped %s: %s", calling, what);
  } else if (IsCallingThread()) {
    std::snprintf(line, sizeof line, "%s crashed: %s", calling, what);
  } else {
    std::snprintf(line, sizeof line, "a thread the plugin started crashed (while %s): %s", calling,
                  what);
  }
  EndWorker(kFault, line);
}

// Sees every exception first, before any handler of the plugin's: a C++
// exception thrown during a call, and a fault while the plugin's DllMain runs
// (the loader takes that one and gives only an error code).
LONG WINAPI NoteException(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  if (IsCxxException(code)) g_cxxThrown = true;
  const bool error = (code & 0xC0000000u) == 0xC0000000u || IsCxxException(code);
  if (g_loading && error && !g_loadFaultTaken.exchange(true)) {
    packplug::DescribeException(*exception->ExceptionRecord, g_loadFault, sizeof g_loadFault);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int) {
  char line[640];
  const char* calling = channel::WhatIsCalled();
  if (g_cxxThrown) {
    std::snprintf(line, sizeof line, "a C++ exception escaped %s (abort() was called)", calling);
  } else {
    std::snprintf(line, sizeof line, "abort() was called during %s", calling);
  }
  EndWorker(kFault, line);
}

void ReportFaultsAsWorker() {
  // Room for the report when the fault is a stack overflow.
  ULONG guarantee = 64 * 1024;
  SetThreadStackGuarantee(&guarantee);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(&ReportFault);
  AddVectoredExceptionHandler(1, &NoteException);
  std::signal(SIGABRT, &OnAbort);
}

// Twins of the standard handles as they are now, to put back one the plugin
// closes.
void KeepStandardHandles() {
  for (std::size_t index = 0; index < std::size(kStandard); ++index) {
    HANDLE twin = nullptr;
    const HANDLE handle = GetStdHandle(kStandard[index]);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &twin, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
      g_standard[index].reset(twin);
    }
  }
}

struct WorkerBody {
  const std::function<int()>* body;
  std::atomic<bool> finished{false};
  int status = 0;
};

DWORD WINAPI RunWorkerBody(void* parameter) {
  auto* run = static_cast<WorkerBody*>(parameter);
  g_callingThread = GetCurrentThreadId();
  run->status = (*run->body)();
  run->finished = true;
  return 0;
}

}  // namespace

bool TakeWorkerFlag(std::vector<std::wstring>* arguments) {
  if (arguments->size() < 4 || (*arguments)[0] != kWorkerFlag) return false;
  if (!channel::Open((*arguments)[1])) return false;
  g_pluginOutput.reset(OwnHandle((*arguments)[2]));
  g_pluginError.reset(OwnHandle((*arguments)[3]));
  arguments->erase(arguments->begin(), arguments->begin() + 4);
  // plughost's own output and a step's lines travel on the channel, apart
  // from the plugin's.
  SetOutputSink([](Stream stream, const std::wstring& text) {
    channel::Output(stream == Stream::kError, text);
  });
  SetResultSink([](Outcome outcome, const std::wstring& text) { channel::Result(outcome, text); });
  KeepStandardHandles();
  ReportFaultsAsWorker();
  return true;
}

void CallInThisProcess() {
  KeepStandardHandles();
  ReportFaultsAsWorker();
  g_callingThread = GetCurrentThreadId();
}

PluginWrites TakePluginWrites() {
  PluginWrites writes;
  std::lock_guard<std::mutex> hold(g_pluginWritesLock);
  for (const bool error : {false, true}) {
    const HANDLE pipe = (error ? g_pluginError : g_pluginOutput).get();
    std::string& bytes = error ? writes.error : writes.output;
    char buffer[4096];
    DWORD available = 0;
    DWORD got = 0;
    while (pipe != nullptr && PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) &&
           available > 0 &&
           ReadFile(pipe, buffer, sizeof buffer < available ? sizeof buffer : available, &got,
                    nullptr) &&
           got > 0) {
      bytes.append(buffer, got);
    }
    if (!bytes.empty()) channel::PluginBytes(error, bytes);
  }
  return writes;
}

HANDLE OriginalStandardHandle(DWORD which) {
  for (std::size_t index = 0; index < std::size(kStandard); ++index) {
    if (kStandard[index] == which) return g_standard[index].get();
  }
  return nullptr;
}

void FinishAsWorker(const std::function<int()>& body) {
  WorkerBody run{&body};
  const OwnedHandle thread(CreateThread(nullptr, 0, &RunWorkerBody, &run, 0, nullptr));
  if (thread == nullptr) EndWorker(kOwnFailure, "plughost could not start a thread");
  WaitForSingleObject(thread.get(), INFINITE);
  if (!run.finished) {
    char line[640];
    std::snprintf(line, sizeof line, "the plugin ended its calling thread during %s",
                  channel::WhatIsCalled());
    EndWorker(kEnded, line);
  }
  channel::End(run.status);
  // Ends at once: nothing of the plugin's runs at exit.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(run.status));
  for (;;) Sleep(INFINITE);
}

void Calling(const std::wstring& what, bool single) {
  // Threads a step starts make calls within the run of calls it named.
  if (g_callingThread != 0 && GetCurrentThreadId() != g_callingThread) return;
  if (single) g_cxxThrown = false;
  channel::AnnounceCall(what, single);
}

void EndPastLimit(const std::wstring& line) { EndWorker(kHang, ToUtf8(line).c_str()); }

void Returned() {
  if (channel::IsOpen()) channel::Progress();
}

bool RestoreFaultFilter() { return SetUnhandledExceptionFilter(&ReportFault) == &ReportFault; }

void CallFromThisThread() { t_plughostThread = true; }

bool IsCallingThread() { return GetCurrentThreadId() == g_callingThread || t_plughostThread; }

void LoadingPlugin(bool loading) {
  if (loading) {
    g_loadFaultTaken = false;
    g_loadFault[0] = '\0';
  }
  g_loading = loading;
}

std::string FaultWhileLoading() { return g_loadFaultTaken ? g_loadFault : ""; }

}  // namespace plughost
