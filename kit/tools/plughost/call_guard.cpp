/*
 * Surrounds a call into the plugin with checks and gathers what the call did wrong. A
 * GuardedRequest lays the request's text against a no-access page and poisons it afterwards,
 * PoisonedSlotValue supplies a reply slot's old content, and BstrProblem judges the reply. A
 * CallGuard records thread and process settings when built; when destroyed, it notes what changed
 * and puts settings back. The findings meet in one locked list through NoteCallProblem, until
 * ReportCallProblems empties it. WatchSlotContent has to run on the module before the calls whose
 * frees and reallocations are to be seen.
 */
#include "tools/plughost/call_guard.h"

#include <atomic>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

#include "tools/plughost/canaries.h"
#include "tools/plughost/worker_child.h"

namespace plughost {
namespace {

constexpr std::size_t kPage = 4096;

// Requests stay poisoned for the next few calls, on any thread, so that a
// plugin that kept a pointer faults on using it; then their memory goes back.
struct PoisonedRequest {
  // The start of a whole VirtualAlloc reservation, which the ring owns until the slot is used
  // again; null in a slot not yet filled.
  void* base = nullptr;
  CanaryRange* canary = nullptr;
};
constexpr std::size_t kPoisonedKept = 16;
std::mutex g_poisonedLock;
PoisonedRequest g_poisoned[kPoisonedKept];
std::size_t g_poisonedNext = 0;

// Takes over the pages at base, which must already be inaccessible. The ring has 16 slots, so a
// request's memory is released when the sixteenth request after it arrives.
void KeepPoisoned(void* base, std::size_t size) {
  PoisonedRequest released;
  {
    std::lock_guard<std::mutex> hold(g_poisonedLock);
    PoisonedRequest& slot = g_poisoned[g_poisonedNext];
    g_poisonedNext = (g_poisonedNext + 1) % kPoisonedKept;
    released = slot;
    slot.base = base;
    slot.canary = AddCanary(base, size, Canary::kOldRequest);
  }
  // The canary goes before the memory does: once freed, the addresses can be given to something
  // else, and a fault there would be blamed on an old request. Both steps work on the copy taken
  // under the lock, so they need not hold it.
  RemoveCanary(released.canary);
  if (released.base != nullptr) VirtualFree(released.base, 0, MEM_RELEASE);
}

void* g_slotRegion = nullptr;

// The export being called on this thread, for the watched functions' notes.
thread_local const wchar_t* t_export = nullptr;

// Builds, for a doing of " freed", the export's name followed by " freed what the slot held before
// the call". On a thread with no CallGuard the sentence starts with "The plugin".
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
template <typename Function>
Function SystemFunction(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"oleaut32.dll"), name)));
}
FreeFunction g_freeString = nullptr;
ReAllocFunction g_reAllocString = nullptr;
ReAllocLenFunction g_reAllocStringLen = nullptr;

void WINAPI WatchedFreeString(BSTR text) {
  // The null test matters because PoisonedSlotValue is itself null when its region could not be
  // reserved; freeing null would then be noted as a problem. The poison value is not passed on,
  // since the system did not allocate it.
  if (text != nullptr && text == PoisonedSlotValue()) {
    NoteCallProblem(ExportDoing(L" freed"));
    return;
  }
  g_freeString(text);
}

INT WINAPI WatchedReAllocString(BSTR* slot, const OLECHAR* text) {
  // After the note the slot is emptied, so the system's function allocates a fresh string and does
  // not try to free the poison value. The call thus still gives the plugin its result.
  if (slot != nullptr && *slot != nullptr && *slot == PoisonedSlotValue()) {
    NoteCallProblem(ExportDoing(L" reallocated"));
    *slot = nullptr;
  }
  return g_reAllocString(slot, text);
}

INT WINAPI WatchedReAllocStringLen(BSTR* slot, const OLECHAR* text, UINT length) {
  if (slot != nullptr && *slot != nullptr && *slot == PoisonedSlotValue()) {
    NoteCallProblem(ExportDoing(L" reallocated"));
    *slot = nullptr;
  }
  return g_reAllocStringLen(slot, text, length);
}

std::mutex g_problemsLock;
std::vector<std::wstring> g_problems;

unsigned X87ControlWord() {
  unsigned short word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
void SetX87ControlWord(unsigned value) {
  const auto word = static_cast<unsigned short>(value);
  // Clears pending exceptions first: loading a control word that unmasks one still pending would
  // raise it at the next waiting floating-point instruction.
  asm volatile("fnclex\n\tfldcw %0" : : "m"(word));
}
unsigned Mxcsr() {
  unsigned value = 0;
  asm volatile("stmxcsr %0" : "=m"(value));
  return value;
}
void SetMxcsr(unsigned value) { asm volatile("ldmxcsr %0" : : "m"(value)); }

bool Impersonating() {
  HANDLE token = nullptr;
  // Opening the token fails when the thread has none, which is the usual case. TRUE checks access
  // against the process's own identity, as an impersonated one may not be allowed to open the
  // token.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
  CloseHandle(token);
  return true;
}

std::string CrtLocale() {
  // A null locale only queries. The name is copied into a string because a later setlocale may
  // overwrite the buffer it points to.
  const char* name = std::setlocale(LC_ALL, nullptr);
  return name == nullptr ? "" : name;
}

std::wstring CurrentDirectory() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
  // When the buffer is too small the call returns the size it needs, so a length of MAX_PATH * 4
  // or more means that nothing usable was written. That and failure both give an empty string.
  return length == 0 || length >= MAX_PATH * 4 ? L"" : std::wstring(buffer, length);
}

std::wstring Hex(unsigned value) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%X", value);
  return text;
}

std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

GuardedRequest::GuardedRequest(const wchar_t* text) {
  if (text == nullptr) return;
  // Ten characters take 22 bytes with the terminator, so one page for text and one guard page,
  // 8192 bytes in all.
  const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  const std::size_t pages = (bytes + kPage - 1) / kPage;
  size_ = (pages + 1) * kPage;
  base_ = VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (base_ == nullptr) return;
  char* const guard = static_cast<char*>(base_) + pages * kPage;
  // The text ends exactly where the guard page starts, so reading one character past the
  // terminator faults. In the example it begins at offset 4096 - 22 = 4074.
  auto* const placed = reinterpret_cast<wchar_t*>(guard - bytes);
  std::memcpy(placed, text, bytes);
  DWORD old = 0;
  // Only after the copy: from here on a write into the request faults too.
  VirtualProtect(base_, pages * kPage, PAGE_READONLY, &old);
  VirtualProtect(guard, kPage, PAGE_NOACCESS, &old);
  text_ = placed;
  requestCanary_ = AddCanary(base_, pages * kPage, Canary::kRequest);
  pastCanary_ = AddCanary(guard, kPage, Canary::kPastRequest);
}

GuardedRequest::~GuardedRequest() {
  if (base_ == nullptr) return;
  // Both canaries are taken off before KeepPoisoned puts a new one over the whole range, so that a
  // later fault there is put down to an old request.
  RemoveCanary(requestCanary_);
  RemoveCanary(pastCanary_);
  DWORD old = 0;
  VirtualProtect(base_, size_, PAGE_NOACCESS, &old);
  KeepPoisoned(base_, size_);
}

// The address is made once and shared by all calls, so a pointer can be recognised by comparing it
// with this value. Null if the reservation fails.
BSTR PoisonedSlotValue() {
  static const auto value = [] {
    constexpr std::size_t kSize = 64 * 1024;
    // Reserved but never committed, so any access faults. The value points to the middle, 32 KB
    // in, so that reads before it, such as a BSTR's length prefix, land in the region as well.
    g_slotRegion = VirtualAlloc(nullptr, kSize, MEM_RESERVE, PAGE_NOACCESS);
    if (g_slotRegion == nullptr) return static_cast<BSTR>(nullptr);
    AddCanary(g_slotRegion, kSize, Canary::kSlot);
    return reinterpret_cast<BSTR>(static_cast<char*>(g_slotRegion) + kSize / 2);
  }();
  return value;
}

// Gives an empty string for a sound reply, and for null, which is a valid empty BSTR; otherwise
// the rest of a sentence about the reply. The checks run from address to memory to content, since
// each relies on the ones before it to read without faulting.
std::wstring BstrProblem(BSTR reply) {
  if (reply == nullptr) return L"";
  const auto address = reinterpret_cast<std::uintptr_t>(reply);
  if (address % sizeof(wchar_t) != 0) return L"is at an odd address, so it is not a BSTR";
  // Every byte from the length prefix to the terminator must be readable.
  const auto* prefix = reinterpret_cast<const char*>(reply) - sizeof(UINT);
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(prefix, &region, sizeof region) != sizeof region || region.State != MEM_COMMIT ||
      (region.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                         PAGE_EXECUTE_READWRITE)) == 0 ||
      (region.Protect & PAGE_GUARD) != 0) {
    return L"points to memory that cannot be read, so it is not a BSTR";
  }
  if (region.Type == MEM_IMAGE) {
    return L"points into a module's image (a constant string), not a BSTR: the host's "
           L"SysFreeString would corrupt its heap";
  }
  const auto regionEnd = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
  // Needs at least six bytes from the prefix on: four of length and two for a terminator. This
  // also leaves at least one character for the scan below.
  if (regionEnd - reinterpret_cast<std::uintptr_t>(prefix) < sizeof(UINT) + sizeof(wchar_t)) {
    return L"runs past readable memory, so it is not a BSTR";
  }
  std::size_t units = 0;
  const std::size_t readable = (regionEnd - address) / sizeof(wchar_t);
  while (units < readable && reply[units] != L'\0') ++units;
  if (units == readable) return L"has no terminator in readable memory, so it is not a BSTR";
  UINT length = 0;
  std::memcpy(&length, prefix, sizeof length);
  const auto textBytes = static_cast<UINT>(units * sizeof(wchar_t));
  // For "abc" the text is 6 bytes, so a prefix of 6 is right and one of 8 has counted the
  // terminator.
  if (length == textBytes) return L"";
  if (length == textBytes + sizeof(wchar_t)) {
    return L"is a BSTR whose length counts the terminating NUL (" + std::to_wstring(length) +
           L" bytes for " + std::to_wstring(textBytes) + L" bytes of text)";
  }
  if (length % sizeof(wchar_t) != 0) {
    return L"is not a BSTR: its length prefix says " + std::to_wstring(length) +
           L" bytes, an odd number, for " + std::to_wstring(textBytes) + L" bytes of text";
  }
  // A BSTR can hold a NUL before its end; a packed list never does.
  const std::size_t lengthUnits = length / sizeof(wchar_t);
  // A prefix of 10 bytes is 5 characters. If the first NUL is at 2 and there is another at 5, the
  // prefix does describe the string, and the NUL at 2 lies inside it.
  if (lengthUnits > units && lengthUnits < readable && reply[lengthUnits] == L'\0') {
    return L"holds a NUL at character " + std::to_wstring(units) + L" of its " +
           std::to_wstring(lengthUnits) + L" (the text was changed while it was copied?)";
  }
  return L"is not a BSTR: its length prefix says " + std::to_wstring(length) +
         L" bytes, its text is " + std::to_wstring(textBytes) +
         L" bytes (the host's SysFreeString would free something that SysAllocString did "
         L"not make)";
}

void WatchSlotContent(HMODULE module) {
  // The real functions are looked up before any entry is changed, because the replacements call
  // through these pointers. If one is missing, nothing is redirected.
  g_freeString = SystemFunction<FreeFunction>("SysFreeString");
  g_reAllocString = SystemFunction<ReAllocFunction>("SysReAllocString");
  g_reAllocStringLen = SystemFunction<ReAllocLenFunction>("SysReAllocStringLen");
  if (module == nullptr || g_freeString == nullptr || g_reAllocString == nullptr ||
      g_reAllocStringLen == nullptr) {
    return;
  }
  // The loaded image's headers and import table, as the loader left them.
  auto* const base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (auto* library =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    for (auto* entry = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
         entry->u1.Function != 0; ++entry) {
      // Entries are matched by the address the loader filled in, not by name, so imports by
      // ordinal are found as well.
      void* const target = reinterpret_cast<void*>(entry->u1.Function);
      void* replacement = nullptr;
      if (target == reinterpret_cast<void*>(g_freeString)) {
        replacement = reinterpret_cast<void*>(&WatchedFreeString);
      } else if (target == reinterpret_cast<void*>(g_reAllocString)) {
        replacement = reinterpret_cast<void*>(&WatchedReAllocString);
      } else if (target == reinterpret_cast<void*>(g_reAllocStringLen)) {
        replacement = reinterpret_cast<void*>(&WatchedReAllocStringLen);
      }
      if (replacement == nullptr) continue;
      DWORD old = 0;
      // The import table may be read-only, so the entry is made writable for the one store and
      // then gets its old protection back.
      if (VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, PAGE_READWRITE, &old)) {
        entry->u1.Function = reinterpret_cast<decltype(entry->u1.Function)>(replacement);
        VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, old, &old);
      }
    }
  }
}

// Must be built and destroyed on the thread that makes the call, as most of what it records
// belongs to that thread. The export's name is kept as a pointer for the watchers, so the string
// has to outlive the call.
CallGuard::CallGuard(const wchar_t* exportName)
    : exportName_(exportName),
      impersonating_(Impersonating()),
      x87_(X87ControlWord()),
      mxcsr_(Mxcsr()),
      crtLocale_(CrtLocale()),
      threadLocale_(GetThreadLocale()),
      directory_(CurrentDirectory()) {
  t_export = exportName;
}

CallGuard::~CallGuard() {
  t_export = nullptr;
  const std::wstring name = exportName_;
  if (!impersonating_ && Impersonating()) {
    NoteCallProblem(name + L" left the calling thread impersonating (no RevertToSelf)");
    // Dropped before the remaining checks, so that they run under the host's own identity.
    RevertToSelf();
  }
  if (const unsigned now = X87ControlWord(); now != x87_) {
    NoteCallProblem(name + L" changed the x87 control word from " + Hex(x87_) + L" to " + Hex(now) +
                    L" and left it so");
    SetX87ControlWord(x87_);
  }
  // With 0x1F80 before and 0x1FA0 after, only the inexact flag differs; both mask to 0x1F80 and
  // nothing is noted.
  if (const unsigned now = Mxcsr(); (now & ~0x3Fu) != (mxcsr_ & ~0x3Fu)) {
    // The low six bits are exception flags, which arithmetic sets (the
    // host's own timing sets "inexact" now and then): the settings are what
    // is compared, and what is shown.
    NoteCallProblem(name + L" changed MXCSR from " + Hex(mxcsr_ & ~0x3Fu) + L" to " +
                    Hex(now & ~0x3Fu) + L" and left it so");
    SetMxcsr(mxcsr_);
  }
  if (const std::string now = CrtLocale(); now != crtLocale_) {
    NoteCallProblem(name + L" changed the C runtime's locale from \"" + Widened(crtLocale_) +
                    L"\" to \"" + Widened(now) + L"\" and left it so");
    std::setlocale(LC_ALL, crtLocale_.c_str());
  }
  if (const LCID now = GetThreadLocale(); now != threadLocale_) {
    NoteCallProblem(name + L" changed the thread's locale from " + Hex(threadLocale_) + L" to " +
                    Hex(now) + L" and left it so");
    SetThreadLocale(threadLocale_);
  }
  if (!RestoreFaultFilter()) {
    NoteCallProblem(name + L" replaced the process's unhandled-exception filter");
  }
  if (const std::wstring now = CurrentDirectory(); now != directory_) {
    NoteCallProblem(name + L" changed the process's current directory to " + now);
    SetCurrentDirectoryW(directory_.c_str());
  }
}

namespace {
// A problem's kind: its text without its numbers, so that the same fault
// with other figures is reported once.
std::wstring Kind(const std::wstring& problem) {
  std::wstring kind;
  for (const wchar_t character : problem) {
    // Drops decimal digits only: 0x27F and 0x37F both become "xF" and count as one kind, while the
    // hex letters stay and can still tell two problems apart.
    if (character < L'0' || character > L'9') kind += character;
  }
  return kind;
}
}  // namespace

// May be called from any thread. The first wording of a kind is the one kept, with its figures.
void NoteCallProblem(const std::wstring& problem) {
  const std::wstring kind = Kind(problem);
  std::lock_guard<std::mutex> hold(g_problemsLock);
  for (const std::wstring& known : g_problems) {
    if (Kind(known) == kind) return;
  }
  g_problems.push_back(problem);
}

std::vector<std::wstring> TakeCallProblems() {
  std::vector<std::wstring> problems;
  std::lock_guard<std::mutex> hold(g_problemsLock);
  // Leaves the list empty, so a kind already taken can be noted again later.
  problems.swap(g_problems);
  return problems;
}

int ReportCallProblems(Reporter& report) {
  // The list is taken first, so the lock is not held while the reporter runs, and a reporter that
  // notes a problem itself does not deadlock.
  const std::vector<std::wstring> problems = TakeCallProblems();
  for (const std::wstring& problem : problems) report(false, problem);
  return static_cast<int>(problems.size());
}

}  // namespace plughost
