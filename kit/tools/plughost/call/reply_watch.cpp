/*
 * Watches how a plugin treats BSTRs during a call and judges the one it returns. WatchSlotContent
 * points the plugin's oleaut32 imports at the Watched functions, which pass calls on to the system
 * and keep a per-thread list of freed strings. They also catch a plugin that frees or reallocates
 * PoisonedSlotValue, the marker for a slot's old content. BeginWatchedCall empties the list and
 * EndWatchedCall leaves it, so BstrProblem can still consult it after the call, on the same thread
 * and before the next one begins.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "tools/host/proc_address.h"
#include "tools/plughost/call/call_guard.h"
#include "tools/plughost/call/canaries.h"
#include "tools/plughost/call/import_hooks.h"
#include "tools/plughost/call/state_setters.h"

namespace plughost {
namespace {

using packplug::LoadedProcAddress;

void* g_slotRegion = nullptr;

// Null outside a watched call and on threads the plugin started, where messages say "The plugin"
// instead. Only the pointer is kept, so the name must outlive the call.
thread_local const wchar_t* t_export = nullptr;

std::wstring ExportDoing(const wchar_t* doing) {
  return std::wstring(t_export == nullptr ? L"The plugin" : t_export) + doing +
         L" what the slot held before the call (a host may hand an uninitialised slot)";
}

using FreeFunction = void(WINAPI*)(BSTR);
using ReAllocFunction = INT(WINAPI*)(BSTR*, const OLECHAR*);
using ReAllocLenFunction = INT(WINAPI*)(BSTR*, const OLECHAR*, UINT);

// The system's own functions. Some systems' SysFreeString shrugs off a
// pointer it did not make, so the slot's old content is watched where the
// plugin hands it to them.
constexpr wchar_t kOleAut[] = L"oleaut32.dll";
template <typename Function>
Function SystemFunction(const char* name) {
  return LoadedProcAddress<Function>(kOleAut, name);
}
using AllocFunction = BSTR(WINAPI*)(const OLECHAR*);
using AllocLenFunction = BSTR(WINAPI*)(const OLECHAR*, UINT);
using AllocByteLenFunction = BSTR(WINAPI*)(LPCSTR, UINT);
// The Watched functions call these without a null check, so WatchSlotContent fills them all before
// it redirects an import.
FreeFunction g_freeString = nullptr;
ReAllocFunction g_reAllocString = nullptr;
ReAllocLenFunction g_reAllocStringLen = nullptr;
AllocFunction g_allocString = nullptr;
AllocLenFunction g_allocStringLen = nullptr;
AllocByteLenFunction g_allocStringByteLen = nullptr;

// The strings the plugin freed on this thread during its call, less those
// the system handed it again since: a reply among them is freed twice once
// the host frees it. (The system keeps freed strings for reuse, so on some
// systems nothing faults until later, elsewhere.)
// Plain values only: a thread_local with a destructor is destroyed, at a
// thread's end, after this toolchain's emulated TLS may have freed it.
constexpr std::size_t kFreedKept = 64;
thread_local BSTR t_freed[kFreedKept];
// Only the first t_freedCount entries of t_freed mean anything; starting a call resets the count
// and leaves the old values in place.
thread_local std::size_t t_freedCount = 0;

bool FreedOnThisThread(BSTR text) {
  return std::find(t_freed, t_freed + t_freedCount, text) != t_freed + t_freedCount;
}

void Freed(BSTR text) {
  if (text == nullptr) return;
  // When full, the oldest entry is dropped: entries 1 to 63 move down one and the new string goes
  // in at 63.
  if (t_freedCount == kFreedKept) {
    std::move(t_freed + 1, t_freed + kFreedKept, t_freed);
    --t_freedCount;
  }
  t_freed[t_freedCount++] = text;
}

// Takes an address off the freed list once the system hands it out again; otherwise a valid new
// reply at a reused address would be reported as freed. Gives `text` back so that the allocators
// can return it directly.
BSTR Allocated(BSTR text) {
  if (text != nullptr) {
    t_freedCount =
        static_cast<std::size_t>(std::remove(t_freed, t_freed + t_freedCount, text) - t_freed);
  }
  return text;
}

void WINAPI WatchedFreeString(BSTR text) {
  // The marker is not a string the system made, so it is noted and not passed on. The null test
  // matters because PoisonedSlotValue is itself null when its region could not be reserved.
  if (text != nullptr && text == PoisonedSlotValue()) {
    NoteCallProblem(ExportDoing(L" freed"));
    return;
  }
  g_freeString(text);
  Freed(text);
}

INT WINAPI WatchedReAllocString(BSTR* slot, const OLECHAR* text) {
  // With the slot set to null after the note, the system function has no old string to free and
  // never sees the marker.
  if (slot != nullptr && *slot != nullptr && *slot == PoisonedSlotValue()) {
    NoteCallProblem(ExportDoing(L" reallocated"));
    *slot = nullptr;
  }
  const BSTR old = slot != nullptr ? *slot : nullptr;
  const INT done = g_reAllocString(slot, text);
  // A string that grew in place keeps its address and was not freed, and a failed call frees
  // nothing. The old address is recorded before the new one is taken off the list.
  if (done && old != *slot) Freed(old);
  if (slot != nullptr) Allocated(*slot);
  return done;
}

INT WINAPI WatchedReAllocStringLen(BSTR* slot, const OLECHAR* text, UINT length) {
  if (slot != nullptr && *slot != nullptr && *slot == PoisonedSlotValue()) {
    NoteCallProblem(ExportDoing(L" reallocated"));
    *slot = nullptr;
  }
  const BSTR old = slot != nullptr ? *slot : nullptr;
  const INT done = g_reAllocStringLen(slot, text, length);
  // The same bookkeeping as in WatchedReAllocString: only a successful call that moved the string
  // counts as a free.
  if (done && old != *slot) Freed(old);
  if (slot != nullptr) Allocated(*slot);
  return done;
}

BSTR WINAPI WatchedAllocString(const OLECHAR* text) { return Allocated(g_allocString(text)); }

BSTR WINAPI WatchedAllocStringLen(const OLECHAR* text, UINT length) {
  return Allocated(g_allocStringLen(text, length));
}

BSTR WINAPI WatchedAllocStringByteLen(LPCSTR text, UINT length) {
  return Allocated(g_allocStringByteLen(text, length));
}

}  // namespace

// Gives an address inside 64 KB that is reserved but never committed, so reading or writing
// through it faults. It points 32 KB in, so that both a length prefix before it and text after it
// fall within the region. The region is made once and shared by all threads.
BSTR PoisonedSlotValue() {
  static const auto value = [] {
    constexpr std::size_t kSize = 64 * 1024;
    g_slotRegion = VirtualAlloc(nullptr, kSize, MEM_RESERVE, PAGE_NOACCESS);
    if (g_slotRegion == nullptr) return static_cast<BSTR>(nullptr);
    AddCanary(g_slotRegion, kSize, Canary::kSlot);
    return reinterpret_cast<BSTR>(static_cast<char*>(g_slotRegion) + kSize / 2);
  }();
  return value;
}

BstrVerdict BstrProblem(BSTR reply) {
  using Finding = BstrVerdict::Finding;
  if (reply == nullptr) return {};
  // Comes first because freed memory may still be readable and look like a well-formed string.
  if (FreedOnThisThread(reply)) {
    return {Finding::kFreedByPlugin,
            L"was freed by the plugin (SysFreeString) before it was returned: the host's "
            L"SysFreeString would free it a second time"};
  }
  const auto address = reinterpret_cast<std::uintptr_t>(reply);
  if (address % sizeof(wchar_t) != 0) {
    return {Finding::kOddAddress, L"is at an odd address, so it is not a BSTR"};
  }
  // Every byte from the length prefix to the terminator must be readable.
  const auto* prefix = reinterpret_cast<const char*>(reply) - sizeof(UINT);
  MEMORY_BASIC_INFORMATION region{};
  // Asks about the prefix, not the text, since the prefix may lie on the page before. A guard page
  // is refused because reading it would raise an exception.
  if (VirtualQuery(prefix, &region, sizeof region) != sizeof region || region.State != MEM_COMMIT ||
      (region.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                         PAGE_EXECUTE_READWRITE)) == 0 ||
      (region.Protect & PAGE_GUARD) != 0) {
    return {Finding::kUnreadable, L"points to memory that cannot be read, so it is not a BSTR"};
  }
  if (region.Type == MEM_IMAGE) {
    return {Finding::kInImage,
            L"points into a module's image (a constant string), not a BSTR: the host's "
            L"SysFreeString would corrupt its heap"};
  }
  const auto regionEnd = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
  // The smallest BSTR, an empty one, takes 6 bytes: a 4-byte length and a 2-byte NUL.
  if (regionEnd - reinterpret_cast<std::uintptr_t>(prefix) < sizeof(UINT) + sizeof(wchar_t)) {
    return {Finding::kRunsPastReadable, L"runs past readable memory, so it is not a BSTR"};
  }
  std::size_t units = 0;
  // Limits the scan to whole characters before the region's end, so a missing terminator is
  // reported without reading past it.
  const std::size_t readable = (regionEnd - address) / sizeof(wchar_t);
  while (units < readable && reply[units] != L'\0') ++units;
  if (units == readable) {
    return {Finding::kNoTerminator, L"has no terminator in readable memory, so it is not a BSTR"};
  }
  UINT length = 0;
  // Copied with memcpy because the address is only known to be even, while a UINT wants a multiple
  // of four.
  std::memcpy(&length, prefix, sizeof length);
  const auto textBytes = static_cast<UINT>(units * sizeof(wchar_t));
  // For "abc" the text is 6 bytes: a length of 6 is right, 8 counts the NUL, and 7 is odd.
  if (length == textBytes) return {};
  if (length == textBytes + sizeof(wchar_t)) {
    return {Finding::kLengthCountsNul, L"is a BSTR whose length counts the terminating NUL (" +
                                           std::to_wstring(length) + L" bytes for " +
                                           std::to_wstring(textBytes) + L" bytes of text)"};
  }
  if (length % sizeof(wchar_t) != 0) {
    return {Finding::kOddLength, L"is not a BSTR: its length prefix says " +
                                     std::to_wstring(length) + L" bytes, an odd number, for " +
                                     std::to_wstring(textBytes) + L" bytes of text"};
  }
  // A BSTR can hold a NUL before its end; a packed list never does.
  const std::size_t lengthUnits = length / sizeof(wchar_t);
  // With a length of 20 bytes and the first NUL at 4, a second NUL at 10 gives "a NUL at character
  // 4 of its 10". The test against `readable` keeps the read at lengthUnits inside the region.
  if (lengthUnits > units && lengthUnits < readable && reply[lengthUnits] == L'\0') {
    return {Finding::kNulInside, L"holds a NUL at character " + std::to_wstring(units) +
                                     L" of its " + std::to_wstring(lengthUnits) +
                                     L" (the text was changed while it was copied?)"};
  }
  return {Finding::kWrongLength,
          L"is not a BSTR: its length prefix says " + std::to_wstring(length) +
              L" bytes, its text is " + std::to_wstring(textBytes) +
              L" bytes (the host's SysFreeString would free something that SysAllocString did "
              L"not make)"};
}

void WatchSlotContent(HMODULE module) {
  g_freeString = SystemFunction<FreeFunction>("SysFreeString");
  g_reAllocString = SystemFunction<ReAllocFunction>("SysReAllocString");
  g_reAllocStringLen = SystemFunction<ReAllocLenFunction>("SysReAllocStringLen");
  g_allocString = SystemFunction<AllocFunction>("SysAllocString");
  g_allocStringLen = SystemFunction<AllocLenFunction>("SysAllocStringLen");
  g_allocStringByteLen = SystemFunction<AllocByteLenFunction>("SysAllocStringByteLen");
  // All six or none: without the allocators, for instance, a reused address would stay on the
  // freed list. The state setters are watched either way.
  if (module == nullptr || g_freeString == nullptr || g_reAllocString == nullptr ||
      g_reAllocStringLen == nullptr || g_allocString == nullptr || g_allocStringLen == nullptr ||
      g_allocStringByteLen == nullptr) {
    WatchStateSetters(module);
    return;
  }
  const ImportRedirect redirects[] = {
      {kOleAut, "SysFreeString", ImportReplacement(&WatchedFreeString), nullptr},
      {kOleAut, "SysReAllocString", ImportReplacement(&WatchedReAllocString), nullptr},
      {kOleAut, "SysReAllocStringLen", ImportReplacement(&WatchedReAllocStringLen), nullptr},
      {kOleAut, "SysAllocString", ImportReplacement(&WatchedAllocString), nullptr},
      {kOleAut, "SysAllocStringLen", ImportReplacement(&WatchedAllocStringLen), nullptr},
      {kOleAut, "SysAllocStringByteLen", ImportReplacement(&WatchedAllocStringByteLen), nullptr},
  };
  RedirectImports(module, redirects);
  WatchStateSetters(module);
}

void BeginWatchedCall(const wchar_t* exportName) {
  t_freedCount = 0;
  t_export = exportName;
}

void EndWatchedCall() { t_export = nullptr; }

}  // namespace plughost
