#include "tools/plughost/worker_parent.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "text/printable.h"
#include "tools/host/busy_clock.h"
#include "tools/plughost/console.h"
#include "tools/plughost/exit_codes.h"
#include "tools/plughost/owned_handle.h"
#include "tools/plughost/timing.h"
#include "tools/plughost/unicode_text.h"

namespace plughost {
namespace {

// One argument as the C runtime splits a command line.
std::wstring Quoted(const std::wstring& argument) {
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
    quoted.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(character);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// A thread of the parent's that reads a pipe to its end; it can be left
// behind when something outside the job still holds the pipe open.
class PipeReader {
 public:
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
    while (ReadFile(state.pipe.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
      if (state.abandoned) return 0;
      pending.append(buffer, read);
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        state.onLine(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    if (!pending.empty() && !state.abandoned) state.onLine(pending);
    return 0;
  }
  std::shared_ptr<State> state_;
  OwnedHandle thread_;
};

// The plugin's own output as the person reads it: its code page's text, with
// control characters shown, never interpreted.
std::wstring PluginLine(std::wstring text) {
  while (!text.empty() && text.back() == L'\r') text.pop_back();
  return packplug::Printable(text);
}

std::wstring HandleWord(HANDLE handle) {
  return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle));
}

// A pipe for one of the plugin's standard handles: the worker's end to write
// and an inheritable twin of the read end for the worker, and the parent's
// own read end for what is left when the worker ends.
struct OwnedPipe {
  OwnedHandle read;
  OwnedHandle write;
  OwnedHandle workerRead;

  bool Make(SECURITY_ATTRIBUTES& inheritable) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    // Room for what a call writes before the worker reads it after the call.
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 1 << 20)) return false;
    read.reset(readEnd);
    write.reset(writeEnd);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE twin = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), readEnd, GetCurrentProcess(), &twin, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      return false;
    }
    workerRead.reset(twin);
    return true;
  }
  // Once the worker has its handles.
  void ForWorkerOnly() {
    write.reset();
    workerRead.reset();
  }
  // What is in the pipe now, without waiting.
  std::wstring Left() const {
    std::string bytes;
    char buffer[4096];
    DWORD available = 0;
    DWORD got = 0;
    while (bytes.size() < (1u << 20) &&
           PeekNamedPipe(read.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ReadFile(read.get(), buffer, sizeof buffer < available ? sizeof buffer : available, &got,
                    nullptr) &&
           got > 0) {
      bytes.append(buffer, got);
    }
    return FromBytes(bytes.data(), bytes.size());
  }
};

// The list of handles a new process inherits, and no others.
class InheritedOnly {
 public:
  explicit InheritedOnly(std::vector<HANDLE> handles) {
    for (const HANDLE handle : handles) {
      if (handle != nullptr && handle != INVALID_HANDLE_VALUE) handles_.push_back(handle);
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* const list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      usable_ = false;
    }
  }
  ~InheritedOnly() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  InheritedOnly(const InheritedOnly&) = delete;
  InheritedOnly& operator=(const InheritedOnly&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST List() const { return usable_ ? list_ : nullptr; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool usable_ = true;
};

// How the system ends a process that no handler may see, from its status,
// or null. The fast-fail code itself is not in the status.
const wchar_t* SystemEnding(DWORD status) {
  switch (status) {
    case 0xC0000409:  // STATUS_STACK_BUFFER_OVERRUN
      return L"by a fast fail (status 0xC0000409: a stack buffer overrun found by the compiler's "
             L"stack check, or another __fastfail)";
    case 0xC0000374:  // STATUS_HEAP_CORRUPTION
      return L"for heap corruption (status 0xC0000374: the system heap found a block freed twice "
             L"or written past its end)";
    default:
      return nullptr;
  }
}

// The plugin's bytes, shown line by line as its own.
class PluginLines {
 public:
  void Add(const std::wstring& text) {
    pending_ += text;
    for (std::size_t end; (end = pending_.find(L'\n')) != std::wstring::npos;) {
      Show(pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
  }
  void Finish() {
    if (!pending_.empty()) Show(pending_);
    pending_.clear();
  }

 private:
  static void Show(const std::wstring& line) {
    Write(Stream::kError, L"plugin output: " + PluginLine(line) + L"\n");
  }
  std::wstring pending_;
};

// What the parent learns from a worker's channel. Only sealed records count
// (channel_records.h): the first line gives the key, and each record after it
// must carry the next sequence number and the key's seal.
struct Heard {
  std::mutex lock;
  bool keyed = false;
  ChannelKey key;
  std::uint64_t sequence = 0;
  PluginLines pluginOutput;
  PluginLines pluginError;
  std::vector<CheckLine> results;
  std::wstring calling;
  bool callingSingle = false;
  // Counts what restarts a call's clock: the key (the worker is up), a call
  // or run of calls begun, a call of a run returned.
  std::uint64_t marks = 0;
  bool ended = false;  // the worker's last word came
  int endStatus = 0;
  bool endedEarly = false;  // a handler said how it ended
  int earlyStatus = 0;
  std::wstring earlyHow;
  bool garbled = false;
  bool relay = false;
  std::wstring output;

  void Take(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    if (garbled) return;
    if (!keyed) {
      keyed = DecodeKeyRecord(line, &key);
      garbled = !keyed;
      ++marks;
      return;
    }
    std::uint64_t number = 0;
    std::string sealed;
    ChannelRecord record;
    // Nothing comes after the last word.
    if (ended || !OpenSealedRecord(key, line, &number, &sealed) || number != sequence + 1 ||
        !DecodeRecord(sealed, &record)) {
      garbled = true;
      return;
    }
    sequence = number;
    switch (record.kind) {
      case RecordKind::kPluginOut:
      case RecordKind::kPluginErr:
        (record.kind == RecordKind::kPluginOut ? pluginOutput : pluginError).Add(record.text);
        break;
      case RecordKind::kOk:
      case RecordKind::kWarn:
      case RecordKind::kFail:
        results.push_back({ResultOutcome(record.kind), record.text});
        break;
      case RecordKind::kOut:
      case RecordKind::kErr:
        if (relay) {
          Write(record.kind == RecordKind::kOut ? Stream::kOut : Stream::kError, record.text);
        } else {
          output += record.text;
        }
        break;
      case RecordKind::kCall:
      case RecordKind::kStage:
        calling = record.text;
        callingSingle = record.kind == RecordKind::kCall;
        ++marks;
        break;
      case RecordKind::kProgress:
        ++marks;
        break;
      case RecordKind::kEnd:
        ended = true;
        endStatus = record.status;
        break;
      case RecordKind::kEnded:
        if (!endedEarly) {
          endedEarly = true;
          earlyStatus = record.status;
          earlyHow = record.text;
        }
        break;
    }
  }
};

// The processor time of every thread of the worker's, its own and the
// plugin's, read from the parent: a thread's handle, once held, gives its
// times after it ends too, so none is lost.
class WorkerThreads {
 public:
  WorkerThreads(DWORD process, HANDLE firstThread) : process_(process) {
    HANDLE twin = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), firstThread, GetCurrentProcess(), &twin,
                        THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0)) {
      threads_[GetThreadId(firstThread)].reset(twin);
    }
  }
  // The threads' kernel and user time so far; looks for new threads at most
  // once a second.
  double CpuSeconds() {
    const double now = Seconds();
    if (now - lastLook_ >= 1) {
      lastLook_ = now;
      Look();
    }
    double total = 0;
    for (const auto& thread : threads_) {
      FILETIME created{};
      FILETIME exited{};
      FILETIME kernel{};
      FILETIME user{};
      if (GetThreadTimes(thread.second.get(), &created, &exited, &kernel, &user)) {
        total += packplug::SpanSeconds(kernel) + packplug::SpanSeconds(user);
      }
    }
    return total;
  }

 private:
  void Look() {
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more;
         more = Thread32Next(snapshot.get(), &entry)) {
      if (entry.th32OwnerProcessID != process_ || threads_.count(entry.th32ThreadID) != 0) continue;
      HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
      if (thread != nullptr) threads_[entry.th32ThreadID].reset(thread);
    }
  }

  const DWORD process_;
  std::map<DWORD, OwnedHandle> threads_;
  double lastLook_ = 0;
};

// A limit's far ceiling of wall time, in times the limit: only a machine
// stopped outright reaches it before the limit itself.
constexpr double kWallCeiling = 5;

}  // namespace

WorkerResult RunWorker(const std::vector<std::wstring>& arguments, double seconds,
                       const std::wstring& what, bool relay, double lifeSeconds,
                       double waitSeconds) {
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
  if (!CreatePipe(&channelRead, &channelWrite, &inheritable, 0)) return cannot(L"make a pipe");
  OwnedHandle channelReader(channelRead);
  OwnedHandle channelWriter(channelWrite);
  SetHandleInformation(channelRead, HANDLE_FLAG_INHERIT, 0);
  // The plugin's standard output and error: the worker reads them after each
  // call, to say which call wrote (an inheritable twin of each read end is
  // its); what is left when it ends is read here.
  OwnedPipe output;
  OwnedPipe error;
  if (!output.Make(inheritable) || !error.Make(inheritable)) return cannot(L"make a pipe");
  const OwnedHandle nothingIn(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inheritable, OPEN_EXISTING, 0, nullptr));

  wchar_t self[MAX_PATH * 4];
  const DWORD selfLength = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring commandLine = Quoted(std::wstring(self, selfLength)) + L" " + kWorkerFlag + L" " +
                             HandleWord(channelWrite) + L" " + HandleWord(output.workerRead.get()) +
                             L" " + HandleWord(error.workerRead.get());
  for (const std::wstring& argument : arguments) commandLine += L" " + Quoted(argument);

  // Every process the worker starts is in its job, and ends with it.
  const OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job == nullptr) return cannot(L"make a job object");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nothingIn.get();
  startup.StartupInfo.hStdOutput = output.write.get();
  startup.StartupInfo.hStdError = error.write.get();
  // The worker inherits these alone, not plughost's own standard handles,
  // which a plugin could otherwise write lines of plughost's form to.
  const InheritedOnly inheritedOnly({channelWrite, output.write.get(), error.write.get(),
                                     output.workerRead.get(), error.workerRead.get(),
                                     nothingIn.get()});
  startup.lpAttributeList = inheritedOnly.List();
  PROCESS_INFORMATION process{};
  const auto startWorker = [&] {
    const DWORD flags =
        CREATE_SUSPENDED | (startup.lpAttributeList != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
    return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                          nullptr, &startup.StartupInfo, &process) != FALSE;
  };
  bool workerStarted = startWorker();
  if (!workerStarted && startup.lpAttributeList != nullptr) {
    // A system without handle lists: every inheritable handle goes.
    startup.lpAttributeList = nullptr;
    workerStarted = startWorker();
  }
  if (!workerStarted) return cannot(L"start a worker process");
  const OwnedHandle child(process.hProcess);
  const OwnedHandle childThread(process.hThread);
  if (!AssignProcessToJobObject(job.get(), child.get())) {
    TerminateProcess(child.get(), kCannotLoad);
    return cannot(L"put its worker in a job object");
  }
  ResumeThread(childThread.get());
  // Only the worker writes now, so each pipe ends with the last process
  // that holds it.
  channelWriter.reset();
  output.ForWorkerOnly();
  error.ForWorkerOnly();

  auto heard = std::make_shared<Heard>();
  heard->relay = relay;
  PipeReader channelLines(channelReader.release(),
                          [heard](const std::string& line) { heard->Take(line); });

  // A call, or a run of calls between two of its returns, may take `seconds`
  // and the worker `lifeSeconds`, each counted on a busy clock
  // (tools/host/busy_clock.h): what the worker's threads ran, and the time
  // in which none ran at all.
  WorkerThreads threads(process.dwProcessId, childThread.get());
  packplug::BusyClock callClock;
  packplug::BusyClock lifeClock;
  callClock.Restart(Seconds(), 0);
  lifeClock.Restart(Seconds(), 0);
  std::uint64_t marksSeen = 0;
  bool timedOut = false;
  bool waited = false;
  bool pastCeiling = false;
  bool overran = false;
  while (WaitForSingleObject(child.get(), 250) == WAIT_TIMEOUT) {
    const double now = Seconds();
    const double cpu = threads.CpuSeconds();
    callClock.Sample(now, cpu);
    lifeClock.Sample(now, cpu);
    std::lock_guard<std::mutex> hold(heard->lock);
    if (heard->marks != marksSeen) {
      marksSeen = heard->marks;
      callClock.Restart(now, cpu);
    }
    if (waitSeconds > 0 && heard->callingSingle && callClock.Idle() > waitSeconds &&
        callClock.Busy() <= seconds) {
      timedOut = true;
      waited = true;
      break;
    }
    if (seconds > 0 && (callClock.Busy() > seconds || callClock.Wall() > seconds * kWallCeiling)) {
      timedOut = true;
      pastCeiling = callClock.Busy() <= seconds;
      break;
    }
    if (lifeSeconds > 0 &&
        (lifeClock.Busy() > lifeSeconds || lifeClock.Wall() > lifeSeconds * kWallCeiling)) {
      overran = true;
      break;
    }
  }
  result.busySeconds = lifeClock.Busy();
  if (timedOut || overran) {
    TerminateJobObject(job.get(), kHang);
    WaitForSingleObject(child.get(), 5000);
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(child.get(), &exitCode);
  channelLines.Finish(5000);
  // Whatever the plugin started ends with the step.
  TerminateJobObject(job.get(), kHang);

  std::lock_guard<std::mutex> hold(heard->lock);
  // Shown as the plugin's, never read for results.
  heard->pluginOutput.Add(output.Left());
  heard->pluginOutput.Finish();
  heard->pluginError.Add(error.Left());
  heard->pluginError.Finish();
  result.results = heard->results;
  result.output = heard->output;
  const std::wstring calling = heard->calling.empty() ? L"loading " + what : heard->calling;
  result.calling = calling;
  if (overran) {
    result.exitCode = kHang;
    result.overran = true;
    result.ended = L"the worker did not finish within " + Duration(lifeSeconds) +
                   L" s; ended during " + calling;
  } else if (waited) {
    result.exitCode = kHang;
    result.ended = calling + L" kept its caller waiting past " + Duration(waitSeconds) +
                   L" s, none of the worker's threads running (asleep or blocked); ended";
  } else if (timedOut) {
    result.exitCode = kHang;
    result.ended =
        calling +
        (heard->callingSingle ? L" did not return within " : L" made no progress within ") +
        (pastCeiling ? Duration(seconds * kWallCeiling) + L" s of wall time, " +
                           Duration(kWallCeiling) + L" times its limit; ended"
                     : Duration(seconds) + L" s; ended");
  } else if (heard->garbled) {
    result.exitCode = kEnded;
    result.ended =
        L"the worker's result channel carried something plughost did not write (during " + calling +
        L")";
  } else if (heard->ended && static_cast<int>(exitCode) == heard->endStatus) {
    result.exitCode = heard->endStatus;
  } else if (heard->endedEarly && static_cast<int>(exitCode) == heard->earlyStatus) {
    result.exitCode = heard->earlyStatus;
    result.ended = heard->earlyHow;
  } else if (heard->ended) {
    result.exitCode = kEnded;
    result.ended = L"the worker ended with status " + std::to_wstring(exitCode) +
                   L" after it had reported " + std::to_wstring(heard->endStatus) +
                   L": the plugin ended the process";
  } else if (const wchar_t* cause = SystemEnding(exitCode)) {
    // Ended by the system, which runs no handler of the worker's.
    result.exitCode = kFault;
    result.ended = L"the process was ended " + std::wstring(cause) + L" during " + calling;
  } else {
    result.exitCode = kEnded;
    wchar_t status[16];
    swprintf(status, 16, exitCode > 0xFFFF ? L"0x%08lX" : L"%lu",
             static_cast<unsigned long>(exitCode));
    result.ended =
        L"the plugin ended the process with status " + std::wstring(status) + L" during " + calling;
  }
  if (relay && !result.ended.empty()) Error(L"plughost: " + result.ended + L"\n");
  return result;
}

}  // namespace plughost
