// Watching a worker: what its channel says, read on a thread of the
// parent's (only sealed records count), and its threads' processor time on a
// busy clock, until it ends or goes past a limit.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/plughost/channel/channel_records.h"
#include "tools/plughost/worker/owned_handle.h"
#include "tools/plughost/worker/worker_parent.h"

namespace plughost {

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
  static DWORD WINAPI Run(void* parameter);
  std::shared_ptr<State> state_;
  OwnedHandle thread_;
};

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
  static void Show(const std::wstring& line);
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

  void Take(const std::string& line);
};

struct WatchLimits {
  double seconds = 0;      // a call, or a run of calls between two returns
  double lifeSeconds = 0;  // the worker, when above 0
  double waitSeconds = 0;  // a single call kept waiting, when above 0
};
// A limit's far ceiling of wall time, in times the limit: only a machine
// stopped outright reaches it before the limit itself.
inline constexpr double kWallCeiling = 5;

struct Watched {
  bool timedOut = false;
  bool waited = false;
  bool pastCeiling = false;
  bool overran = false;
  double busySeconds = 0;  // the worker's life on the busy clock
};

// Waits for the worker to end, or for a limit; ends nothing itself.
Watched WatchWorker(HANDLE child, DWORD processId, HANDLE childThread, Heard& heard,
                    const WatchLimits& limits);

}  // namespace plughost
