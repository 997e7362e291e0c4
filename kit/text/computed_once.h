// A value worked out at its first use and kept for the life of the process:
// the one way the plugin keeps state that it computes once.
#pragma once

#include <atomic>
#include <type_traits>

namespace packplug {

// Threads that race to the first use each work the value out (it must come
// out the same for all of them) and exactly one keeps it; nobody waits, and
// nothing runs when the module loads. Instances are constant-initialized.
template <typename T>
class ComputedOnce {
  static_assert(std::is_trivially_copyable_v<T>, "kept by plain copy");

 public:
  template <typename Compute>
  T Get(Compute compute) {
    if (state_.load(std::memory_order_acquire) == kKept) return value_;
    const T value = compute();
    int expected = kEmpty;
    if (state_.compare_exchange_strong(expected, kKeeping, std::memory_order_acquire)) {
      value_ = value;
      state_.store(kKept, std::memory_order_release);
    }
    return value;
  }

  // The next use works the value out again. For tests, with no call running.
  void ForgetForTesting() { state_.store(kEmpty); }

 private:
  enum : int { kEmpty, kKeeping, kKept };
  std::atomic<int> state_{kEmpty};
  T value_{};
};

}  // namespace packplug
