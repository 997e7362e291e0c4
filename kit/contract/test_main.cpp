// main for every test program: GoogleTest's, with a hang and (on Windows) a
// crash made a failure that names the test it happened in.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "tools/host/busy_clock.h"
#include "tools/host/clock.h"

#if defined(_WIN32)
#include "tools/host/crash_report.h"
#endif

namespace {

// Exit status of a test program ended because a test hung.
constexpr int kHangExitStatus = 71;

// A test that runs past its limit (an endless loop in the code under test, a
// wait that is never answered) ends the program with a line naming the test,
// rather than holding the lane until the test runner's own limit for the
// whole program. The limit counts the process's processor time and the time
// in which it did not run at all (busy_clock.h), so a busy machine does not
// reach it; wall time only against a ceiling five times as far.
// PACKPLUG_TEST_HANG_SECONDS sets the limit.
class HangWatch : public testing::EmptyTestEventListener {
 public:
  explicit HangWatch(std::chrono::seconds limit) : limit_(limit), watcher_([this] { Watch(); }) {}
  ~HangWatch() override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    watcher_.join();
  }
  HangWatch(const HangWatch&) = delete;
  HangWatch& operator=(const HangWatch&) = delete;

  void OnTestStart(const testing::TestInfo& test) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    running_ = std::string(test.test_suite_name()) + "." + test.name();
    clock_.Restart(packplug::Seconds(), packplug::ProcessCpuSeconds());
    wake_.notify_one();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    running_.clear();
  }

 private:
  static constexpr int kWallCeiling = 5;  // times the limit

  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    const double limit = static_cast<double>(limit_.count());
    while (!done_) {
      if (running_.empty()) {
        wake_.wait(lock);
        continue;
      }
      wake_.wait_for(lock, std::chrono::milliseconds(250));
      if (done_ || running_.empty()) continue;
      clock_.Sample(packplug::Seconds(), packplug::ProcessCpuSeconds());
      if (clock_.Busy() > limit || clock_.Wall() > limit * kWallCeiling) {
        std::fprintf(stderr,
                     "\nHANG: %s did not finish within %lld s (%.0f s of processor time or of "
                     "waiting, %.0f s of wall time); the test program stops here\n",
                     running_.c_str(), static_cast<long long>(limit_.count()), clock_.Busy(),
                     clock_.Wall());
        std::fflush(stderr);
        std::_Exit(kHangExitStatus);
      }
    }
  }

  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string running_;
  packplug::BusyClock clock_;
  bool done_ = false;
  std::thread watcher_;  // last: starts once the rest is made
};

std::chrono::seconds HangLimit() {
  const char* setting = std::getenv("PACKPLUG_TEST_HANG_SECONDS");
  const long seconds = setting != nullptr ? std::strtol(setting, nullptr, 10) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 120);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  packplug::ReportCrashes();
#endif
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new HangWatch(HangLimit()));
  return RUN_ALL_TESTS();
}
