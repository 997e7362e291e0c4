#include "tools/plughost/checks/resource_counts.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdint>
#include <vector>

#include "tools/plughost/call/owned_handle.h"

namespace plughost {
namespace {

// Heap blocks are counted to the byte, so their limit is small; committed
// and reserved pages move a page or a heap's growth at a time, and catch
// what bypasses the heaps (VirtualAlloc), which is a page or more a time.
// Slots, threads, windows and atoms: one in a hundred calls. Over a
// load-unload cycle, anything the DLL keeps once is a leak, with room for
// the system's own caches.
constexpr ResourceKind kKinds[kResourceKinds] = {
    {L"heap bytes", 8, 160 << 10, 1},
    {L"private bytes", 1024, 160 << 10, 0},
    {L"handles", 0.01, 0.5, 2},
    {L"TLS slots", 0.01, 0.1, 2},
    {L"FLS slots", 0.01, 0.1, 2},
    {L"threads", 0.02, 0.1, 2},
    {L"reserved bytes", 16 << 10, 1 << 20, 0},
    {L"windows", 0.01, 0.1, 2},
    {L"atoms", 0.01, 0.1, 2},
    {L"GDI objects", 0.01, 0.5, 2},
    {L"USER objects", 0.01, 0.5, 2},
};

long long HeapBytes() {
  std::vector<HANDLE> heaps(64);
  for (;;) {
    const DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    if (count <= heaps.size()) {
      heaps.resize(count);
      break;
    }
    heaps.resize(count + 16);
  }
  long long total = 0;
  for (const HANDLE heap : heaps) {
    if (!HeapLock(heap)) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    }
    HeapUnlock(heap);
  }
  return total;
}

// The process's open handles. Wine answers GetProcessHandleCount with 0, so
// the handle values are tried instead; they are given out from the lowest
// free, so a long run of free values ends them.
long long Handles() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
  long long open = 0;
  int freeRun = 0;
  for (std::uintptr_t value = 4; value < (1u << 26) && freeRun < 2048; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++open;
      freeRun = 0;
    } else {
      ++freeRun;
    }
  }
  return open;
}

// Slots taken: those a new TlsAlloc or FlsAlloc cannot have, out of as many
// as the system gives (each taken here and given back at once).
template <typename Alloc, typename Release>
long long SlotsTaken(Alloc alloc, Release release, DWORD none, std::size_t most) {
  std::vector<DWORD> free;
  for (DWORD slot; free.size() < most && (slot = alloc()) != none;) free.push_back(slot);
  for (const DWORD slot : free) release(slot);
  return static_cast<long long>(most - free.size());
}
// Windows gives 64 TLS slots and 1,024 more; FLS slots are fewer than 4,096.
constexpr std::size_t kTlsCapacity = 64 + 1024;
constexpr std::size_t kFlsCapacity = 4096;

long long Threads() {
  const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  long long count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry)) {
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
  }
  return count;
}

struct Memory {
  long long privateBytes = 0;
  long long reservedBytes = 0;
};
Memory MemoryHeld() {
  Memory memory;
  MEMORY_BASIC_INFORMATION region{};
  for (auto* address = static_cast<char*>(nullptr);
       VirtualQuery(address, &region, sizeof region) == sizeof region;
       address = static_cast<char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
      memory.privateBytes += static_cast<long long>(region.RegionSize);
    }
    if (region.State != MEM_FREE && region.Type != MEM_IMAGE) {
      memory.reservedBytes += static_cast<long long>(region.RegionSize);
    }
  }
  return memory;
}

BOOL CALLBACK CountWindow(HWND window, LPARAM count) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId()) return TRUE;
  ++*reinterpret_cast<long long*>(count);
  EnumChildWindows(window, &CountWindow, count);
  return TRUE;
}

long long Windows() {
  long long count = 0;
  EnumWindows(&CountWindow, reinterpret_cast<LPARAM>(&count));
  for (HWND window = nullptr;
       (window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) != nullptr;) {
    CountWindow(window, reinterpret_cast<LPARAM>(&count));
  }
  return count;
}

// Atoms are given out from the lowest free value at 0xC000, so a long run
// of free values ends them.
long long Atoms() {
  long long count = 0;
  for (const bool global : {true, false}) {
    int freeRun = 0;
    for (unsigned atom = 0xC000; atom <= 0xFFFF && freeRun < 256; ++atom) {
      wchar_t name[2];
      SetLastError(ERROR_SUCCESS);
      const UINT length = global ? GlobalGetAtomNameW(static_cast<ATOM>(atom), name, 2)
                                 : GetAtomNameW(static_cast<ATOM>(atom), name, 2);
      if (length != 0 || GetLastError() == ERROR_INSUFFICIENT_BUFFER ||
          GetLastError() == ERROR_MORE_DATA) {
        ++count;
        freeRun = 0;
      } else {
        ++freeRun;
      }
    }
  }
  return count;
}

long long GuiObjects(DWORD which) {
  SetLastError(ERROR_SUCCESS);
  const DWORD count = GetGuiResources(GetCurrentProcess(), which);
  if (count == 0 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) return -1;
  return count;
}

}  // namespace

const ResourceKind& KindOf(std::size_t resource) { return kKinds[resource]; }

Holding Held() {
  Holding held{};
  held[kHeapBytes] = HeapBytes();
  const Memory memory = MemoryHeld();
  held[kPrivateBytes] = memory.privateBytes;
  held[kReservedBytes] = memory.reservedBytes;
  held[kHandles] = Handles();
  held[kTlsSlots] = SlotsTaken(&TlsAlloc, &TlsFree, TLS_OUT_OF_INDEXES, kTlsCapacity);
  held[kFlsSlots] =
      SlotsTaken([] { return FlsAlloc(nullptr); }, &FlsFree, FLS_OUT_OF_INDEXES, kFlsCapacity);
  held[kThreads] = Threads();
  held[kWindows] = Windows();
  held[kAtoms] = Atoms();
  held[kGdiObjects] = GuiObjects(GR_GDIOBJECTS);
  held[kUserObjects] = GuiObjects(GR_USEROBJECTS);
  return held;
}

bool Counted(std::size_t resource) {
  static const Holding once = Held();
  return once[resource] >= 0;
}

std::wstring CountedKinds() {
  std::wstring counted;
  std::wstring not_counted;
  for (std::size_t kind = 0; kind < kResourceKinds; ++kind) {
    std::wstring& list = Counted(kind) ? counted : not_counted;
    list += (list.empty() ? L"" : L", ") + std::wstring(kKinds[kind].name);
  }
  return L"counted: " + counted +
         (not_counted.empty()
              ? std::wstring()
              : L"; not counted, since the system here does not (GetGuiResources, as under "
                L"Wine): " +
                    not_counted);
}

}  // namespace plughost
