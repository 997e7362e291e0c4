// Peak memory the plugin allocates while answering a request with a 4 MiB
// first argument, against the request's UTF-16 size (native, with a counting
// allocator in front of the C library's).
//
// The steps are those of Action: the request as narrow text (the one buffer
// its conversion from UTF-16 fills), the reply built from it, and the BSTR
// the reply is converted into (length prefix, two bytes a unit, terminator).
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugin/action.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* memory, std::size_t size);
extern "C" void __libc_free(void* memory);

namespace {

std::atomic<long long> g_current{0};
std::atomic<long long> g_peak{0};

void Count(long long change) {
  const long long now = g_current += change;
  long long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

long long SizeOf(void* memory) {
  return memory == nullptr ? 0 : static_cast<long long>(malloc_usable_size(memory));
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
  void* memory = __libc_malloc(size);
  Count(SizeOf(memory));
  return memory;
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  void* memory = __libc_calloc(count, size);
  Count(SizeOf(memory));
  return memory;
}
extern "C" void* realloc(void* old, std::size_t size) {
  const long long before = SizeOf(old);
  void* memory = __libc_realloc(old, size);
  if (memory != nullptr || size == 0) Count(SizeOf(memory) - before);
  return memory;
}
extern "C" void free(void* memory) {
  Count(-SizeOf(memory));
  __libc_free(memory);
}

int main() {
  const std::size_t argument = 4u << 20;
  const std::string request =
      "0000000001"
      "0004194304" +
      std::string(argument, 'x');
  const long long utf16Bytes = static_cast<long long>(request.size()) * 2;

  const long long before = g_current.load();
  g_peak = before;
  {
    packplug::NarrowString narrow = packplug::NarrowString::CopyOf(
        {request.data(), request.size()});  // as converted from the host's text
    const packplug::NarrowString reply = packplug::ActionReply(std::move(narrow), true);
    const std::size_t units = reply.Length();
    void* host = std::malloc(4 + 2 * units + 2);  // the BSTR for the host
    std::free(host);
  }
  const long long peak = g_peak.load() - before;
  std::printf(
      "| peak memory answering a 4 MiB request / its UTF-16 size | %.1f MiB | %.1f MiB | %.2f | <= "
      "2.5 | %s |\n",
      static_cast<double>(peak) / (1 << 20), static_cast<double>(utf16Bytes) / (1 << 20),
      static_cast<double>(peak) / static_cast<double>(utf16Bytes),
      peak <= utf16Bytes * 5 / 2 ? "met" : "missed");
  return 0;
}
