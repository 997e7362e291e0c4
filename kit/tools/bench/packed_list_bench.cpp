// Throughput of the packed-list writer and reader, against memcpy of the
// same bytes (Google Benchmark, native).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/packed_list.h"

namespace {

void BM_Memcpy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string source(size, 'x');
  std::vector<char> target(size);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), size);
    benchmark::DoNotOptimize(target.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_PackList(benchmark::State& state) {
  const std::string item(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    const packplug::NarrowString packed = packplug::PackList({item.c_str(), "1"});
    benchmark::DoNotOptimize(packed.Bytes());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_UnpackList(benchmark::State& state) {
  const std::string item(static_cast<std::size_t>(state.range(0)), 'x');
  const packplug::NarrowString packed = packplug::PackList({item.c_str(), "1"});
  for (auto _ : state) {
    // The reader takes its text; a copy of it is part of what is measured,
    // as a request arrives as a new text.
    const packplug::UnpackedList list = packplug::UnpackList(packed);
    benchmark::DoNotOptimize(list.ItemView(0).data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_Memcpy)->Arg(4 << 10)->Arg(1 << 20)->Arg(4 << 20);
BENCHMARK(BM_PackList)->Arg(4 << 10)->Arg(1 << 20)->Arg(4 << 20);
BENCHMARK(BM_UnpackList)->Arg(4 << 10)->Arg(1 << 20)->Arg(4 << 20);

}  // namespace

BENCHMARK_MAIN();
