// Random choices made from check's seed: the same for a seed on every build
// and machine, so a failure's seed repeats it.
#pragma once

#include <cstdint>
#include <string>

namespace plughost {

class SeededRandom {
 public:
  explicit SeededRandom(std::uint32_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint32_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
  }
  std::uint32_t Below(std::uint32_t bound) { return Next() % bound; }

 private:
  std::uint64_t state_;
};

// What a line found with the seed's choices adds, so it can be repeated.
inline std::wstring SeedNote(std::uint32_t seed) {
  return L" (seed " + std::to_wstring(seed) + L")";
}

}  // namespace plughost
