#include "text/lead_bytes.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pellomark {
namespace {

LeadByteTable PlatformLeadBytes() {
  LeadByteTable table{};
#ifdef _WIN32
  // The standard library's multibyte code page is left at the process's ANSI
  // code page, which never changes while the process runs.
  CPINFO info{};
  if (GetCPInfo(CP_ACP, &info)) {
    table.maxCharSize = info.MaxCharSize;
    for (int range = 0; range + 1 < MAX_LEADBYTES && info.LeadByte[range] != 0; range += 2) {
      for (unsigned byte = info.LeadByte[range]; byte <= info.LeadByte[range + 1]; ++byte) {
        table.SetLead(static_cast<unsigned char>(byte));
      }
    }
  }
#endif
  return table;
}

// The platform's table, worked out at the first use. Threads that race to
// fill it store the same values, so atomics suffice and nobody waits.
std::atomic<std::uint32_t> g_platformBits[8];
std::atomic<std::uint32_t> g_platformMaxCharSize{0};
std::atomic<bool> g_platformReady{false};

std::atomic<const LeadByteTable*> g_testTable{nullptr};

}  // namespace

LeadByteTable CurrentLeadBytes() {
  if (const LeadByteTable* table = g_testTable.load(std::memory_order_acquire)) return *table;
  LeadByteTable table;
  if (g_platformReady.load(std::memory_order_acquire)) {
    for (int word = 0; word < 8; ++word) {
      table.bits[word] = g_platformBits[word].load(std::memory_order_relaxed);
    }
    table.maxCharSize = g_platformMaxCharSize.load(std::memory_order_relaxed);
    return table;
  }
  table = PlatformLeadBytes();
  for (int word = 0; word < 8; ++word) {
    g_platformBits[word].store(table.bits[word], std::memory_order_relaxed);
  }
  g_platformMaxCharSize.store(table.maxCharSize, std::memory_order_relaxed);
  g_platformReady.store(true, std::memory_order_release);
  return table;
}

void SetLeadBytesForTesting(const LeadByteTable* table) {
  g_testTable.store(table, std::memory_order_release);
}

}  // namespace pellomark
