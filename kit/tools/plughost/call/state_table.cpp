// The state rows as one table, in state_rows.h's order: the thread's, the
// process's, then the C runtime's.
#include <array>
#include <cstddef>

#include "tools/plughost/call/call_state.h"
#include "tools/plughost/call/call_state_process.h"
#include "tools/plughost/call/call_state_runtime.h"
#include "tools/plughost/call/call_state_thread.h"

namespace plughost {
namespace {

// Takes the arrays by reference, so their lengths are deduced and the total is known at compile
// time; a row added to any of the three lengthens the result by itself.
template <std::size_t kA, std::size_t kB, std::size_t kC>
constexpr std::array<StateWatch, kA + kB + kC> Joined(const StateWatch (&a)[kA],
                                                      const StateWatch (&b)[kB],
                                                      const StateWatch (&c)[kC]) {
  std::array<StateWatch, kA + kB + kC> all{};
  std::size_t at = 0;
  for (const StateWatch& watch : a) all[at++] = watch;
  for (const StateWatch& watch : b) all[at++] = watch;
  for (const StateWatch& watch : c) all[at++] = watch;
  return all;
}

constexpr auto kWatches = Joined(kThreadWatches, kProcessWatches, kRuntimeWatches);

// With the size equal to kStateRowCount and entry i holding row i, no row can be missing or
// doubled. Two swapped entries, or one without a capture or compare function, stop the build.
constexpr bool EveryRowOnceInOrder() {
  if (kWatches.size() != kStateRowCount) return false;
  for (std::size_t index = 0; index < kWatches.size(); ++index) {
    if (static_cast<std::size_t>(kWatches[index].row) != index) return false;
    if (kWatches[index].capture == nullptr || kWatches[index].compare == nullptr) return false;
  }
  return true;
}
static_assert(EveryRowOnceInOrder(), "a watch for every state row, in state_rows.h's order");

}  // namespace

// Points to kStateRowCount entries; a row's numeric value is its index.
const StateWatch* StateWatches() { return kWatches.data(); }

}  // namespace plughost
