/*
 * Runs plughost again as a child process and turns whatever becomes of it into one WorkerResult.
 * The parent makes two pipes, starts its own executable suspended, puts it in a job, then polls
 * for its exit while two reader threads take in what it writes; channel records gather in a Heard,
 * shared under its lock. In the child, TakeWorkerFlag opens the channel and installs the fault
 * handlers, and FinishAsWorker runs the body on a separate thread. The child writes a status to
 * the channel, then exits with that same status, and the parent accepts the report when the two
 * agree.
 */
#include "tools/plughost/worker.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>

#include "tools/host/exception_text.h"
#include "tools/plughost/call_guard.h"
#include "tools/plughost/console.h"
#include "tools/plughost/plugin_loader.h"

namespace plughost {
namespace {

// RunWorker puts this right after the executable's path, followed by the channel's handle in
// decimal; TakeWorkerFlag expects the two in that order.
const wchar_t kWorkerFlag[] = L"--worker-process";

// Win32 has two values for "no handle": CreateFileW fails with INVALID_HANDLE_VALUE, CreateThread
// and CreateJobObjectW with null. Neither may be closed.
struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// ---- The worker's side -----------------------------------------------------

std::atomic<DWORD> g_callingThread{0};
std::atomic<bool> g_loading{false};
// Set at any C++ throw, even one that is caught later, and cleared when a single call starts, so
// that OnAbort can tell an abort() after a throw from a bare one.
std::atomic<bool> g_cxxThrown{false};
// A fixed buffer, so that NoteException can fill it inside an exception without allocating.
char g_loadFault[MAX_PATH + 128] = "";
std::atomic<bool> g_loadFaultTaken{false};

// GCC's SEH-based throw and the Microsoft compiler's.
constexpr DWORD kGccThrow = 0x20474343;
constexpr DWORD kMsvcThrow = 0xE06D7363;

// The record goes out first, because nothing runs after TerminateProcess. The loop keeps the
// promise of [[noreturn]], which TerminateProcess itself does not make.
[[noreturn]] void EndWorker(int status, const char* how) {
  channel::Ended(status, how);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) Sleep(INFINITE);
}

bool IsCxxException(DWORD code) { return code == kGccThrow || code == kMsvcThrow; }

// The last stop for an exception nobody handled. The most telling cause is tried first: a canary
// hit is also an access violation, and would otherwise be reported as a plain crash. EndWorker
// does not return, so no filter result is given.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* exception) {
  char what[MAX_PATH + 128];
  if (packplug::DescribeException(*exception->ExceptionRecord, what, sizeof what) < 0) {
    what[0] = '\0';
  }
  // With MAX_PATH at 260, `what` holds 388 bytes and this 1028: the description fits whole, with
  // 640 left for the call's name and the fixed words. Longer text is cut by snprintf.
  char line[sizeof what + 640];
  const char* calling = channel::WhatIsCalled();
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  const char* canary = nullptr;
  // An access violation carries the kind of access (1 for a write) and then the address touched.
  // The count is checked because RaiseException can raise this code with fewer parameters.
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
    canary = CanaryHitAt(record.ExceptionInformation[1], record.ExceptionInformation[0] == 1);
  }
  if (canary != nullptr) {
    std::snprintf(line, sizeof line, "%s %s: %s", calling, canary, what);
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
  // Both top bits set mean an error: 0xC0000005 passes, a breakpoint's 0x80000003 does not. GCC's
  // throw code has neither bit set, so C++ exceptions are asked about separately.
  const bool error = (code & 0xC0000000u) == 0xC0000000u || IsCxxException(code);
  // The exchange comes last, so that an exception which does not count leaves the flag alone, and
  // the first that does keeps its description when others follow from it.
  if (g_loading && error && !g_loadFaultTaken.exchange(true)) {
    packplug::DescribeException(*exception->ExceptionRecord, g_loadFault, sizeof g_loadFault);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// Must not return: abort() would then end the process itself, with its own status and no record on
// the channel.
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
  // A message box would keep the process alive until somebody answered it, and a crash would then
  // look like a hang.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(&ReportFault);
  AddVectoredExceptionHandler(1, &NoteException);
  std::signal(SIGABRT, &OnAbort);
}

// ---- The parent's side -----------------------------------------------------

// One argument as the C runtime splits a command line.
std::wstring Quoted(const std::wstring& argument) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t character : argument) {
    if (character == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special just before a quote. One before a letter stays one; one before a
    // quote becomes three, two for itself and one to escape the quote.
    quoted.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(character);
  }
  // The closing quote follows these, so they are doubled: an argument ending in one backslash ends
  // in two and then the quote, which therefore still closes it.
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// Seconds on a clock that does not jump when the system time is set; only differences between two
// values mean anything.
double Now() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// A thread of the parent's that reads a pipe to its end; it can be left
// behind when something outside the job still holds the pipe open.
class PipeReader {
 public:
  // Takes over `pipe`. The thread gets its own shared_ptr on the heap, so the state lives on if
  // this object goes first; with no thread to free it, it is deleted here.
  PipeReader(HANDLE pipe, std::function<void(const std::string&)> onLine)
      : state_(std::make_shared<State>()) {
    state_->pipe.reset(pipe);
    state_->onLine = std::move(onLine);
    auto* shared = new std::shared_ptr<State>(state_);
    thread_.reset(CreateThread(nullptr, 0, &Run, shared, 0, nullptr));
    if (thread_ == nullptr) delete shared;
  }
  // Waits up to `milliseconds` for the pipe's end; false when it has not come.
  bool Finish(DWORD milliseconds) {
    if (thread_ == nullptr) return true;
    if (WaitForSingleObject(thread_.get(), milliseconds) == WAIT_OBJECT_0) return true;
    // Breaks off a ReadFile that still waits, which makes it fail and so ends the thread's loop.
    CancelSynchronousIo(thread_.get());
    if (WaitForSingleObject(thread_.get(), 1000) == WAIT_OBJECT_0) return true;
    state_->abandoned = true;  // the thread keeps its own share of the state
    return false;
  }

 private:
  struct State {
    OwnedHandle pipe;
    std::function<void(const std::string&)> onLine;
    std::atomic<bool> abandoned{false};
  };
  static DWORD WINAPI Run(void* parameter) {
    const std::unique_ptr<std::shared_ptr<State>> owned(
        static_cast<std::shared_ptr<State>*>(parameter));
    State& state = **owned;
    char buffer[4096];
    DWORD read = 0;
    std::string pending;
    // Fails once every write end is closed, which is the normal end.
    while (ReadFile(state.pipe.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
      if (state.abandoned) return 0;
      pending.append(buffer, read);
      // `pending` carries an unfinished line over to the next read: "ok a\nwar" hands on "ok a"
      // and keeps "war" until the rest comes.
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        state.onLine(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    // A last line without a newline still counts, as when a process dies in the middle of writing.
    if (!pending.empty() && !state.abandoned) state.onLine(pending);
    return 0;
  }
  std::shared_ptr<State> state_;
  OwnedHandle thread_;
};

// Undoes the escaping that keeps a record on one line: backslash and n give a newline, a backslash
// before any other character gives that character, and a lone one at the end stays. This is done
// on bytes, before decoding, which is sound because no multibyte UTF-8 sequence contains a
// backslash byte.
std::wstring Unescaped(const std::string& text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && at + 1 < text.size()) {
      ++at;
      bytes += text[at] == 'n' ? '\n' : text[at];
    } else {
      bytes += text[at];
    }
  }
  return FromUtf8(bytes);
}

// The plugin's own output as the person reads it: its code page's text, with
// control characters shown, never interpreted.
std::wstring PluginLine(const std::string& line) {
  std::wstring text = FromBytes(line.data(), line.size());
  while (!text.empty() && text.back() == L'\r') text.pop_back();
  for (wchar_t& character : text) {
    if (character < 0x20 && character != L'\t') character = L'?';
  }
  return text;
}

// What the parent learns from a worker's channel.
struct Heard {
  // Held by Take for each record and by RunWorker at each poll and for the verdict.
  std::mutex lock;
  std::vector<CheckLine> results;
  std::wstring calling;
  bool callingSingle = false;
  // Set anew by each call or stage record, so the limit of `seconds` applies to one call and not
  // to the worker's whole life.
  double callStarted = 0;
  bool ended = false;  // the worker's last word came
  int endStatus = 0;
  bool endedEarly = false;  // a handler said how it ended
  int earlyStatus = 0;
  std::wstring earlyHow;
  bool garbled = false;
  bool relay = false;
  std::wstring output;

  // A record is a kind, a space and the rest. Without a space the whole record is the kind and the
  // rest is empty.
  void Take(const std::string& record) {
    const std::size_t space = record.find(' ');
    const std::string kind = record.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : record.substr(space + 1);
    std::lock_guard<std::mutex> hold(lock);
    if (ended) {
      garbled = true;  // nothing comes after the last word
    } else if (kind == "ok" || kind == "warn" || kind == "fail") {
      results.push_back({kind == "ok"     ? Outcome::kOk
                         : kind == "warn" ? Outcome::kWarn
                                          : Outcome::kFail,
                         Unescaped(rest)});
    } else if (kind == "out" || kind == "err") {
      if (relay) {
        Write(kind == "out" ? Stream::kOut : Stream::kError, Unescaped(rest));
      } else {
        output += Unescaped(rest);
      }
    } else if (kind == "call" || kind == "stage") {
      calling = Unescaped(rest);
      callingSingle = kind == "call";
      callStarted = Now();
    } else if (kind == "end" || kind == "ended") {
      char* after = nullptr;
      const long status = std::strtol(rest.c_str(), &after, 10);
      // No digits were read, so there is no status to hold against the exit code.
      if (after == rest.c_str()) {
        garbled = true;
      } else if (kind == "end") {
        ended = true;
        endStatus = static_cast<int>(status);
      } else if (!endedEarly) {
        // The first handler to report wins, since two threads may fault at nearly the same time.
        endedEarly = true;
        earlyStatus = static_cast<int>(status);
        earlyHow = FromUtf8(*after == ' ' ? std::string(after + 1) : std::string(after));
      }
    } else {
      garbled = true;
    }
  }
};

// Whole numbers lose their decimals: 30 gives "30", 2.5 gives "2.5".
std::wstring Duration(double seconds) {
  wchar_t text[32];
  swprintf(text, 32, seconds == static_cast<int>(seconds) ? L"%.0f" : L"%.1f", seconds);
  return text;
}

}  // namespace

// On false, no argument has been removed. The handlers come after the channel is open because they
// report on it.
bool TakeWorkerFlag(std::vector<std::wstring>* arguments) {
  if (arguments->size() < 2 || (*arguments)[0] != kWorkerFlag) return false;
  if (!channel::Open((*arguments)[1])) return false;
  arguments->erase(arguments->begin(), arguments->begin() + 2);
  ReportFaultsAsWorker();
  return true;
}

namespace {

// Lives on FinishAsWorker's stack, which outlasts the thread because FinishAsWorker waits for it.
// `finished` stays false when the thread ends inside the body, and `status` then means nothing.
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

void FinishAsWorker(const std::function<int()>& body) {
  WorkerBody run{&body};
  const OwnedHandle thread(CreateThread(nullptr, 0, &RunWorkerBody, &run, 0, nullptr));
  if (thread == nullptr) EndWorker(kCannotLoad, "plughost could not start a thread");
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
  // A throw caught in an earlier call must not be blamed for an abort() in this one.
  if (single) g_cxxThrown = false;
  channel::Calling(what, single);
}

// Setting a filter gives back the one it replaces, so one call both restores and checks.
bool RestoreFaultFilter() { return SetUnhandledExceptionFilter(&ReportFault) == &ReportFault; }

namespace {
thread_local bool t_plughostThread = false;
}  // namespace

void CallFromThisThread() { t_plughostThread = true; }

// The body's thread is known by its id, others by a mark they set on themselves; a thread the
// plugin starts has neither.
bool IsCallingThread() { return GetCurrentThreadId() == g_callingThread || t_plughostThread; }

// The old fault is cleared before g_loading turns true, so the handler cannot record one that is
// then wiped. Passing false keeps the text for FaultWhileLoading.
void LoadingPlugin(bool loading) {
  if (loading) {
    g_loadFaultTaken = false;
    g_loadFault[0] = '\0';
  }
  g_loading = loading;
}

std::string FaultWhileLoading() { return g_loadFaultTaken ? g_loadFault : ""; }

WorkerResult RunWorker(const std::vector<std::wstring>& arguments, double seconds,
                       const std::wstring& what, bool relay, double lifeSeconds) {
  const double started = Now();
  WorkerResult result;
  auto cannot = [&result, relay](const wchar_t* doing) {
    result.exitCode = kCannotLoad;
    result.ended = L"plughost cannot " + std::wstring(doing) + L" (Windows error " +
                   std::to_wstring(GetLastError()) + L")";
    if (relay) Error(L"plughost: " + result.ended + L"\n");
    return result;
  };
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE channelRead = nullptr;
  HANDLE channelWrite = nullptr;
  HANDLE outputRead = nullptr;
  HANDLE outputWrite = nullptr;
  if (!CreatePipe(&channelRead, &channelWrite, &inheritable, 0)) return cannot(L"make a pipe");
  OwnedHandle channelReader(channelRead);
  OwnedHandle channelWriter(channelWrite);
  if (!CreatePipe(&outputRead, &outputWrite, &inheritable, 0)) return cannot(L"make a pipe");
  OwnedHandle outputReader(outputRead);
  OwnedHandle outputWriter(outputWrite);
  // Both ends were made inheritable; the worker is to get just the write ends.
  SetHandleInformation(channelRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
  // A plugin that reads its standard input gets the end of file at once, not the person's typing.
  const OwnedHandle nothingIn(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inheritable, OPEN_EXISTING, 0, nullptr));

  wchar_t self[MAX_PATH * 4];
  const DWORD selfLength = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  // An inherited handle has the same value in the child, so its number is enough to find it there.
  std::wstring commandLine = Quoted(std::wstring(self, selfLength)) + L" " + kWorkerFlag + L" " +
                             std::to_wstring(reinterpret_cast<std::uintptr_t>(channelWrite));
  for (const std::wstring& argument : arguments) commandLine += L" " + Quoted(argument);

  // Every process the worker starts is in its job, and ends with it.
  const OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job == nullptr) return cannot(L"make a job object");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // When the last handle to the job closes, even because plughost itself was ended, the system
  // ends everything in it.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothingIn.get();
  // Both streams share one pipe, so their text arrives in the order it was written.
  startup.hStdOutput = outputWrite;
  startup.hStdError = outputWrite;
  PROCESS_INFORMATION process{};
  // Under Wine on a loaded machine, a new process now and then dies while
  // Wine itself starts it, and CreateProcess fails with ERROR_INTERNAL_ERROR.
  // Nothing of plughost's, let alone of the plugin's, ran in it, so a new
  // one is started; any other failure is reported at once.
  bool workerStarted = false;
  for (int attempt = 0; attempt < 3 && !workerStarted; ++attempt) {
    // Suspended, so that no code runs before the process is in the job: anything it started
    // earlier would escape. CreateProcessW may write to the command line, hence data().
    workerStarted = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                   CREATE_SUSPENDED, nullptr, nullptr, &startup, &process) != FALSE;
    if (!workerStarted && GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  if (!workerStarted) return cannot(L"start a worker process");
  const OwnedHandle child(process.hProcess);
  const OwnedHandle childThread(process.hThread);
  if (!AssignProcessToJobObject(job.get(), child.get())) {
    // It was never resumed, and would otherwise stay behind suspended.
    TerminateProcess(child.get(), kCannotLoad);
    return cannot(L"put its worker in a job object");
  }
  ResumeThread(childThread.get());
  // Only the worker writes now, so each pipe ends with the last process
  // that holds it.
  channelWriter.reset();
  outputWriter.reset();

  // Shared with the reader's callback, because an abandoned reader can outlive this function.
  auto heard = std::make_shared<Heard>();
  heard->relay = relay;
  // Until the first call is announced, the limit counts from here, so a hang while loading is
  // caught too.
  heard->callStarted = Now();
  PipeReader channelLines(channelReader.release(),
                          [heard](const std::string& line) { heard->Take(line); });
  // Shown as the plugin's, never read for results.
  PipeReader pluginLines(outputReader.release(), [](const std::string& line) {
    Write(Stream::kError, L"plugin output: " + PluginLine(line) + L"\n");
  });

  bool timedOut = false;
  bool overran = false;
  // Looks at both limits about every 50 ms; a limit of 0 is off. If both have passed at the same
  // look, the call's is the one reported.
  while (WaitForSingleObject(child.get(), 50) == WAIT_TIMEOUT) {
    std::lock_guard<std::mutex> hold(heard->lock);
    if (seconds > 0 && Now() - heard->callStarted > seconds) {
      timedOut = true;
      break;
    }
    if (lifeSeconds > 0 && Now() - started > lifeSeconds) {
      overran = true;
      break;
    }
  }
  if (timedOut || overran) {
    TerminateJobObject(job.get(), kHang);
    // Ending is not immediate; the exit code read next is final only once the process is gone.
    WaitForSingleObject(child.get(), 5000);
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(child.get(), &exitCode);
  // The last records may still be in the pipe after the worker has exited, so the verdict waits
  // for them.
  channelLines.Finish(5000);
  // Whatever the plugin started ends with the step.
  TerminateJobObject(job.get(), kHang);
  // Comes after the job has ended, because a process left in it could hold the pipe open.
  pluginLines.Finish(2000);

  std::lock_guard<std::mutex> hold(heard->lock);
  result.results = heard->results;
  result.output = heard->output;
  const std::wstring calling = heard->calling.empty() ? L"loading " + what : heard->calling;
  result.calling = calling;
  // The order matters: a worker ended here exits with kHang, which says nothing about the plugin,
  // so the limits come first. A garbled channel comes next, as its statuses cannot be relied on.
  if (overran) {
    result.exitCode = kHang;
    result.overran = true;
    result.ended = L"the worker did not finish within " + Duration(lifeSeconds) +
                   L" s; ended during " + calling;
  } else if (timedOut) {
    result.exitCode = kHang;
    result.ended =
        calling + (heard->callingSingle ? L" did not return within " : L" did not finish within ") +
        Duration(seconds) + L" s; ended";
  } else if (heard->garbled) {
    result.exitCode = kEnded;
    result.ended =
        L"the worker's result channel carried something plughost did not write (during " + calling +
        L")";
  } else if (heard->ended && static_cast<int>(exitCode) == heard->endStatus) {
    // "end 2" and exit status 2 agree, and `ended` stays empty. "end 0" followed by exit status 3
    // is reported as the plugin ending the process.
    result.exitCode = heard->endStatus;
  } else if (heard->endedEarly && static_cast<int>(exitCode) == heard->earlyStatus) {
    result.exitCode = heard->earlyStatus;
    result.ended = heard->earlyHow;
  } else if (heard->ended) {
    result.exitCode = kEnded;
    result.ended = L"the worker ended with status " + std::to_wstring(exitCode) +
                   L" after it had reported " + std::to_wstring(heard->endStatus) +
                   L": the plugin ended the process";
  } else {
    result.exitCode = kEnded;
    wchar_t status[16];
    // Large values are exception codes as a rule and read better in hex: 3 shows as "3", an access
    // violation as 0xC0000005.
    swprintf(status, 16, exitCode > 0xFFFF ? L"0x%08lX" : L"%lu",
             static_cast<unsigned long>(exitCode));
    result.ended =
        L"the plugin ended the process with status " + std::wstring(status) + L" during " + calling;
  }
  if (relay && !result.ended.empty()) Error(L"plughost: " + result.ended + L"\n");
  return result;
}

}  // namespace plughost
