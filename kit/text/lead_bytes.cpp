#include "text/lead_bytes.h"

#include <atomic>

#include "text/computed_once.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace packplug {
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

// The process's ANSI code page never changes while it runs.
ComputedOnce<LeadByteTable> g_platformTable;
std::atomic<const LeadByteTable*> g_testTable{nullptr};

}  // namespace

LeadByteTable CurrentLeadBytes() {
  if (const LeadByteTable* table = g_testTable.load(std::memory_order_acquire)) return *table;
  return g_platformTable.Get(&PlatformLeadBytes);
}

void SetLeadBytesForTesting(const LeadByteTable* table) {
  g_testTable.store(table, std::memory_order_release);
}

}  // namespace packplug
