#include "tools/plughost/worker/worker_watch.h"

#include <tlhelp32.h>

#include <map>

#include "tools/host/busy_clock.h"
#include "tools/plughost/reports/console.h"
#include "tools/plughost/reports/unicode_text.h"
#include "tools/plughost/run/timing.h"

namespace plughost {
namespace {

// The plugin's own output as the person reads it: its code page's text, with
// control characters shown, never interpreted.
std::wstring PluginLine(std::wstring text) {
  while (!text.empty() && text.back() == L'\r') text.pop_back();
  for (wchar_t& character : text) {
    if (character < 0x20 && character != L'\t') character = L'?';
  }
  return text;
}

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

}  // namespace

DWORD WINAPI PipeReader::Run(void* parameter) {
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

void PluginLines::Show(const std::wstring& line) {
  Write(Stream::kError, L"plugin output: " + PluginLine(line) + L"\n");
}

void Heard::Take(const std::string& line) {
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

Watched WatchWorker(HANDLE child, DWORD processId, HANDLE childThread, Heard& heard,
                    const WatchLimits& limits) {
  Watched watched;
  // A call, or a run of calls between two of its returns, may take `seconds`
  // and the worker `lifeSeconds`, each counted on a busy clock
  // (tools/host/busy_clock.h): what the worker's threads ran, and the time
  // in which none ran at all.
  WorkerThreads threads(processId, childThread);
  packplug::BusyClock callClock;
  packplug::BusyClock lifeClock;
  callClock.Restart(Seconds(), 0);
  lifeClock.Restart(Seconds(), 0);
  std::uint64_t marksSeen = 0;
  while (WaitForSingleObject(child, 250) == WAIT_TIMEOUT) {
    const double now = Seconds();
    const double cpu = threads.CpuSeconds();
    callClock.Sample(now, cpu);
    lifeClock.Sample(now, cpu);
    std::lock_guard<std::mutex> hold(heard.lock);
    if (heard.marks != marksSeen) {
      marksSeen = heard.marks;
      callClock.Restart(now, cpu);
    }
    if (limits.waitSeconds > 0 && heard.callingSingle && callClock.Idle() > limits.waitSeconds &&
        callClock.Busy() <= limits.seconds) {
      watched.timedOut = true;
      watched.waited = true;
      break;
    }
    if (limits.seconds > 0 &&
        (callClock.Busy() > limits.seconds || callClock.Wall() > limits.seconds * kWallCeiling)) {
      watched.timedOut = true;
      watched.pastCeiling = callClock.Busy() <= limits.seconds;
      break;
    }
    if (limits.lifeSeconds > 0 && (lifeClock.Busy() > limits.lifeSeconds ||
                                   lifeClock.Wall() > limits.lifeSeconds * kWallCeiling)) {
      watched.overran = true;
      break;
    }
  }
  watched.busySeconds = lifeClock.Busy();
  return watched;
}

}  // namespace plughost
