#include "tools/plughost/call/call_guard.h"

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "tools/host/hex.h"
#include "tools/host/proc_address.h"
#include "tools/plughost/call/call_hooks.h"
#include "tools/plughost/call/canaries.h"
#include "tools/plughost/call/import_hooks.h"
#include "tools/plughost/reports/unicode_text.h"

namespace plughost {
namespace {

using packplug::Hex;
using packplug::LoadedProcAddress;

constexpr std::size_t kPage = 4096;

// Requests stay poisoned for the next few calls, on any thread, so that a
// plugin that kept a pointer faults on using it; then their memory goes back.
struct PoisonedRequest {
  void* base = nullptr;
  CanaryRange* canary = nullptr;
};
constexpr std::size_t kPoisonedKept = 16;
std::mutex g_poisonedLock;
PoisonedRequest g_poisoned[kPoisonedKept];
std::size_t g_poisonedNext = 0;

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
  RemoveCanary(released.canary);
  if (released.base != nullptr) VirtualFree(released.base, 0, MEM_RELEASE);
}

void* g_slotRegion = nullptr;

// The export being called on this thread, for the watched functions' notes.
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
thread_local std::size_t t_freedCount = 0;

bool FreedOnThisThread(BSTR text) {
  return std::find(t_freed, t_freed + t_freedCount, text) != t_freed + t_freedCount;
}

void Freed(BSTR text) {
  if (text == nullptr) return;
  if (t_freedCount == kFreedKept) {
    std::move(t_freed + 1, t_freed + kFreedKept, t_freed);
    --t_freedCount;
  }
  t_freed[t_freedCount++] = text;
}

BSTR Allocated(BSTR text) {
  if (text != nullptr) {
    t_freedCount =
        static_cast<std::size_t>(std::remove(t_freed, t_freed + t_freedCount, text) - t_freed);
  }
  return text;
}

void WINAPI WatchedFreeString(BSTR text) {
  if (text != nullptr && text == PoisonedSlotValue()) {
    NoteCallProblem(ExportDoing(L" freed"));
    return;
  }
  g_freeString(text);
  Freed(text);
}

INT WINAPI WatchedReAllocString(BSTR* slot, const OLECHAR* text) {
  if (slot != nullptr && *slot != nullptr && *slot == PoisonedSlotValue()) {
    NoteCallProblem(ExportDoing(L" reallocated"));
    *slot = nullptr;
  }
  const BSTR old = slot != nullptr ? *slot : nullptr;
  const INT done = g_reAllocString(slot, text);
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

std::mutex g_problemsLock;
std::vector<std::wstring> g_problems;
std::vector<std::wstring> g_warnings;

unsigned X87ControlWord() {
  unsigned short word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
void SetX87ControlWord(unsigned value) {
  const auto word = static_cast<unsigned short>(value);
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
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
  CloseHandle(token);
  return true;
}

std::string CrtLocale() {
  const char* name = std::setlocale(LC_ALL, nullptr);
  return name == nullptr ? "" : name;
}

std::wstring CurrentDirectory() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
  return length == 0 || length >= MAX_PATH * 4 ? L"" : std::wstring(buffer, length);
}

std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring Quote(const std::wstring& text) { return L"\"" + text + L"\""; }

// The calling thread's COM apartment (APTTYPE), or kNoApartment when it has
// none of its own: an implicit multithreaded apartment is there because
// some other thread joined that apartment, which a plugin's own thread may.
constexpr int kNoApartment = -1;
int Apartment() {
  using GetType = HRESULT(WINAPI*)(APTTYPE*, APTTYPEQUALIFIER*);
  static std::atomic<GetType> get{nullptr};
  if (get == nullptr) get = LoadedProcAddress<GetType>(L"ole32.dll", "CoGetApartmentType");
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  if (get == nullptr || FAILED(get.load()(&type, &qualifier)) ||
      qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA) {
    return kNoApartment;
  }
  return static_cast<int>(type);
}

std::wstring ApartmentName(int apartment) {
  switch (apartment) {
    case APTTYPE_STA:
      return L"single-threaded apartment";
    case APTTYPE_MTA:
      return L"multithreaded apartment";
    case APTTYPE_NA:
      return L"neutral apartment";
    case APTTYPE_MAINSTA:
      return L"main single-threaded apartment";
    default:
      return L"no apartment";
  }
}

// Leaves the apartment a call left the thread in, once for each time it
// was joined.
void LeaveApartment() {
  using Uninitialize = void(WINAPI*)();
  const auto uninitialize = LoadedProcAddress<Uninitialize>(L"ole32.dll", "CoUninitialize");
  for (int times = 0; uninitialize != nullptr && times < 64 && Apartment() != kNoApartment;
       ++times) {
    uninitialize();
  }
}

HANDLE Desktop() {
  using GetDesktop = HDESK(WINAPI*)(DWORD);
  const auto get = LoadedProcAddress<GetDesktop>(L"user32.dll", "GetThreadDesktop");
  return get == nullptr ? nullptr : get(GetCurrentThreadId());
}

// The calling thread's DPI awareness context, which decides how the
// system scales the host's windows: null where the system has none per
// thread. Its functions are user32's, looked up once.
struct DpiFunctions {
  using Get = HANDLE(WINAPI*)();
  using Set = HANDLE(WINAPI*)(HANDLE);
  using Equal = BOOL(WINAPI*)(HANDLE, HANDLE);
  using Awareness = int(WINAPI*)(HANDLE);
  Get get = LoadedProcAddress<Get>(L"user32.dll", "GetThreadDpiAwarenessContext");
  Set set = LoadedProcAddress<Set>(L"user32.dll", "SetThreadDpiAwarenessContext");
  Equal equal = LoadedProcAddress<Equal>(L"user32.dll", "AreDpiAwarenessContextsEqual");
  Awareness awareness =
      LoadedProcAddress<Awareness>(L"user32.dll", "GetAwarenessFromDpiAwarenessContext");
  bool Usable() const {
    return get != nullptr && set != nullptr && equal != nullptr && awareness != nullptr;
  }
};
const DpiFunctions& Dpi() {
  static const DpiFunctions functions;
  return functions;
}

HANDLE DpiContext() { return Dpi().Usable() ? Dpi().get() : nullptr; }

std::wstring DpiAwarenessName(HANDLE context) {
  switch (Dpi().awareness(context)) {
    case 0:
      return L"unaware";
    case 1:
      return L"system aware";
    case 2:
      return L"per-monitor aware";
    default:
      return L"of no known awareness";
  }
}

// Whether the calling thread was made a fiber (ConvertThreadToFiber):
// a host that does so itself then fails, and its fiber data is the plugin's.
bool ThreadIsAFiber() {
  using IsFiber = BOOL(WINAPI*)();
  static const auto isFiber = LoadedProcAddress<IsFiber>(L"kernel32.dll", "IsThreadAFiber");
  return isFiber != nullptr && isFiber() != FALSE;
}

std::wstring DllDirectory() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetDllDirectoryW(MAX_PATH * 4, buffer);
  return length == 0 || length >= MAX_PATH * 4 ? L"" : std::wstring(buffer, length);
}

DWORD_PTR Affinity() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  return GetProcessAffinityMask(GetCurrentProcess(), &process, &system) ? process : 0;
}

BOOL PriorityBoostOff() {
  BOOL off = FALSE;
  GetThreadPriorityBoost(GetCurrentThread(), &off);
  return off;
}

// The environment block, variable by variable, names compared as Windows
// compares them. The "=C:" kind, each drive's current directory, is the
// current directory's check.
struct NoCase {
  bool operator()(const std::wstring& left, const std::wstring& right) const {
    return _wcsicmp(left.c_str(), right.c_str()) < 0;
  }
};
using Environment = std::map<std::wstring, std::wstring, NoCase>;

std::wstring EnvironmentBlock() {
  wchar_t* const block = GetEnvironmentStringsW();
  if (block == nullptr) return L"";
  const wchar_t* end = block;
  while (*end != L'\0') end += std::wcslen(end) + 1;
  std::wstring copy(static_cast<const wchar_t*>(block), end);
  FreeEnvironmentStringsW(block);
  return copy;
}

Environment Variables(const std::wstring& block) {
  Environment variables;
  for (std::size_t at = 0; at < block.size();) {
    const std::size_t end = block.find(L'\0', at);
    const std::wstring entry = block.substr(at, end - at);
    at = end == std::wstring::npos ? block.size() : end + 1;
    const std::size_t equals = entry.find(L'=', 1);
    if (entry.empty() || entry[0] == L'=' || equals == std::wstring::npos) continue;
    variables[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  return variables;
}

// Two values shown where they differ, each at most about 80 characters.
std::pair<std::wstring, std::wstring> Differing(const std::wstring& before,
                                                const std::wstring& after) {
  constexpr std::size_t kContext = 24;
  constexpr std::size_t kShown = 80;
  std::size_t same = 0;
  while (same < before.size() && same < after.size() && before[same] == after[same]) ++same;
  const std::size_t from = same > kContext ? same - kContext : 0;
  auto shown = [&](const std::wstring& value) {
    std::wstring text = (from > 0 ? L"..." : L"") + value.substr(from, kShown);
    if (value.size() > from + kShown) text += L"...";
    return Quote(text);
  };
  return {shown(before), shown(after)};
}

// Compares the environment with the block from before the call, puts back
// each variable that changed and notes it.
void CompareEnvironment(const std::wstring& name, const std::wstring& beforeBlock) {
  const std::wstring afterBlock = EnvironmentBlock();
  if (afterBlock == beforeBlock) return;
  const Environment before = Variables(beforeBlock);
  const Environment after = Variables(afterBlock);
  for (const auto& [variable, value] : after) {
    const auto found = before.find(variable);
    if (found == before.end()) {
      NoteCallProblem(name + L" set the environment variable " + variable + L" to " +
                      Differing(L"", value).second + L" and left it so");
      SetEnvironmentVariableW(variable.c_str(), nullptr);
    } else if (found->second != value) {
      const auto [was, now] = Differing(found->second, value);
      NoteCallProblem(name + L" changed the environment variable " + variable + L" from " + was +
                      L" to " + now + L" and left it so");
      SetEnvironmentVariableW(variable.c_str(), found->second.c_str());
    }
  }
  for (const auto& [variable, value] : before) {
    if (after.count(variable) != 0) continue;
    NoteCallProblem(name + L" removed the environment variable " + variable + L" (it was " +
                    Differing(value, L"").first + L")");
    SetEnvironmentVariableW(variable.c_str(), value.c_str());
  }
}

constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
const wchar_t* const kStandardNames[] = {L"standard input", L"standard output", L"standard error"};

bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetHandleInformation(handle, &flags);
}

// Whether `handle` is still the object the worker started with (where the
// system can tell: a closed handle's number may be in use again).
bool IsOriginal(HANDLE handle, HANDLE original) {
  using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
  static const auto compare = [] {
    const auto inBase = LoadedProcAddress<Compare>(L"kernelbase.dll", "CompareObjectHandles");
    return inBase != nullptr ? inBase
                             : LoadedProcAddress<Compare>(L"kernel32.dll", "CompareObjectHandles");
  }();
  return compare == nullptr || original == nullptr || compare(handle, original);
}

// Compares the standard handles with those from before the call: each the
// same handle, still open; puts back what changed.
void CompareStandardHandles(const std::wstring& name, const HANDLE (&before)[3]) {
  for (std::size_t index = 0; index < std::size(kStandard); ++index) {
    const HANDLE now = GetStdHandle(kStandard[index]);
    const std::wstring stream = kStandardNames[index];
    const HANDLE original = OriginalStandardHandle(kStandard[index]);
    if (now != before[index]) {
      NoteCallProblem(name + L" replaced the process's " + stream + L" (SetStdHandle " +
                      Hex(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(before[index]))) +
                      L" to " + Hex(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(now))) +
                      L") and left it so");
      SetStdHandle(kStandard[index], before[index]);
      continue;
    }
    if (!IsOpen(before[index]) && IsOpen(original)) {
      NoteCallProblem(name + L" closed the process's " + stream +
                      L" (CloseHandle on the host's handle): the host can no longer write to it");
    } else if (IsOpen(before[index]) && !IsOriginal(before[index], original)) {
      NoteCallProblem(name + L" closed the process's " + stream +
                      L" (CloseHandle on the host's handle) and opened something else under its "
                      L"number");
    } else {
      continue;
    }
    HANDLE twin = nullptr;
    if (original != nullptr && DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(),
                                               &twin, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      SetStdHandle(kStandard[index], twin);
    }
  }
}

// The first bytes of what the plugin wrote, as a line shows them.
std::wstring FirstBytes(const std::string& bytes) {
  constexpr std::size_t kShown = 60;
  std::wstring text = FromBytes(bytes.data(), std::min(bytes.size(), kShown));
  return Quote(text) + (bytes.size() > kShown ? L"..." : L"") + L" (" +
         std::to_wstring(bytes.size()) + L" bytes)";
}

// Warns of what the plugin wrote to standard output and error, `when`.
void NoteWrites(const std::wstring& who, const std::wstring& when) {
  const PluginWrites writes = TakePluginWrites();
  if (!writes.output.empty()) {
    NoteCallWarning(who + L" wrote to standard output " + when + L": " + FirstBytes(writes.output) +
                    L"; a host's console or log shows it");
  }
  if (!writes.error.empty()) {
    NoteCallWarning(who + L" wrote to standard error " + when + L": " + FirstBytes(writes.error) +
                    L"; a host's console or log shows it");
  }
}

}  // namespace

GuardedRequest::GuardedRequest(const wchar_t* text) {
  if (text == nullptr) return;
  const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  const std::size_t pages = (bytes + kPage - 1) / kPage;
  size_ = (pages + 1) * kPage;
  base_ = VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (base_ == nullptr) return;
  char* const guard = static_cast<char*>(base_) + pages * kPage;
  auto* const placed = reinterpret_cast<wchar_t*>(guard - bytes);
  std::memcpy(placed, text, bytes);
  DWORD old = 0;
  VirtualProtect(base_, pages * kPage, PAGE_READONLY, &old);
  VirtualProtect(guard, kPage, PAGE_NOACCESS, &old);
  text_ = placed;
  requestCanary_ = AddCanary(base_, pages * kPage, Canary::kRequest);
  pastCanary_ = AddCanary(guard, kPage, Canary::kPastRequest);
}

GuardedRequest::~GuardedRequest() {
  if (base_ == nullptr) return;
  RemoveCanary(requestCanary_);
  RemoveCanary(pastCanary_);
  DWORD old = 0;
  VirtualProtect(base_, size_, PAGE_NOACCESS, &old);
  KeepPoisoned(base_, size_);
}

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
  using Kind = BstrVerdict::Kind;
  if (reply == nullptr) return {};
  if (FreedOnThisThread(reply)) {
    return {Kind::kFreedByPlugin,
            L"was freed by the plugin (SysFreeString) before it was returned: the host's "
            L"SysFreeString would free it a second time"};
  }
  const auto address = reinterpret_cast<std::uintptr_t>(reply);
  if (address % sizeof(wchar_t) != 0) {
    return {Kind::kOddAddress, L"is at an odd address, so it is not a BSTR"};
  }
  // Every byte from the length prefix to the terminator must be readable.
  const auto* prefix = reinterpret_cast<const char*>(reply) - sizeof(UINT);
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(prefix, &region, sizeof region) != sizeof region || region.State != MEM_COMMIT ||
      (region.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                         PAGE_EXECUTE_READWRITE)) == 0 ||
      (region.Protect & PAGE_GUARD) != 0) {
    return {Kind::kUnreadable, L"points to memory that cannot be read, so it is not a BSTR"};
  }
  if (region.Type == MEM_IMAGE) {
    return {Kind::kInImage,
            L"points into a module's image (a constant string), not a BSTR: the host's "
            L"SysFreeString would corrupt its heap"};
  }
  const auto regionEnd = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
  if (regionEnd - reinterpret_cast<std::uintptr_t>(prefix) < sizeof(UINT) + sizeof(wchar_t)) {
    return {Kind::kRunsPastReadable, L"runs past readable memory, so it is not a BSTR"};
  }
  std::size_t units = 0;
  const std::size_t readable = (regionEnd - address) / sizeof(wchar_t);
  while (units < readable && reply[units] != L'\0') ++units;
  if (units == readable) {
    return {Kind::kNoTerminator, L"has no terminator in readable memory, so it is not a BSTR"};
  }
  UINT length = 0;
  std::memcpy(&length, prefix, sizeof length);
  const auto textBytes = static_cast<UINT>(units * sizeof(wchar_t));
  if (length == textBytes) return {};
  if (length == textBytes + sizeof(wchar_t)) {
    return {Kind::kLengthCountsNul, L"is a BSTR whose length counts the terminating NUL (" +
                                        std::to_wstring(length) + L" bytes for " +
                                        std::to_wstring(textBytes) + L" bytes of text)"};
  }
  if (length % sizeof(wchar_t) != 0) {
    return {Kind::kOddLength, L"is not a BSTR: its length prefix says " + std::to_wstring(length) +
                                  L" bytes, an odd number, for " + std::to_wstring(textBytes) +
                                  L" bytes of text"};
  }
  // A BSTR can hold a NUL before its end; a packed list never does.
  const std::size_t lengthUnits = length / sizeof(wchar_t);
  if (lengthUnits > units && lengthUnits < readable && reply[lengthUnits] == L'\0') {
    return {Kind::kNulInside, L"holds a NUL at character " + std::to_wstring(units) + L" of its " +
                                  std::to_wstring(lengthUnits) +
                                  L" (the text was changed while it was copied?)"};
  }
  return {Kind::kWrongLength,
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
  if (module == nullptr || g_freeString == nullptr || g_reAllocString == nullptr ||
      g_reAllocStringLen == nullptr || g_allocString == nullptr || g_allocStringLen == nullptr ||
      g_allocStringByteLen == nullptr) {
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
}

CallGuard::CallGuard(const wchar_t* exportName)
    : exportName_(exportName),
      impersonating_(Impersonating()),
      x87_(X87ControlWord()),
      mxcsr_(Mxcsr()),
      crtLocale_(CrtLocale()),
      threadLocale_(GetThreadLocale()),
      directory_(CurrentDirectory()),
      environment_(EnvironmentBlock()),
      apartment_(Apartment()),
      threadPriority_(GetThreadPriority(GetCurrentThread())),
      priorityBoostOff_(PriorityBoostOff()),
      threadErrorMode_(GetThreadErrorMode()),
      errorMode_(GetErrorMode()),
      dllDirectory_(DllDirectory()),
      priorityClass_(GetPriorityClass(GetCurrentProcess())),
      affinity_(Affinity()),
      consoleInput_(GetConsoleCP()),
      consoleOutput_(GetConsoleOutputCP()),
      uiLanguage_(GetThreadUILanguage()),
      desktop_(Desktop()),
      dpiContext_(DpiContext()),
      fiber_(ThreadIsAFiber()),
      standard_{GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                GetStdHandle(STD_ERROR_HANDLE)} {
  NoteWrites(L"The plugin", L"between calls (from DllMain or a thread of its own)");
  t_freedCount = 0;
  t_export = exportName;
}

CallGuard::~CallGuard() {
  t_export = nullptr;
  const std::wstring name = exportName_;
  NoteWrites(name, L"during the call");
  if (!impersonating_ && Impersonating()) {
    NoteCallProblem(name + L" left the calling thread impersonating (no RevertToSelf)");
    RevertToSelf();
  }
  if (const unsigned now = X87ControlWord(); now != x87_) {
    NoteCallProblem(name + L" changed the x87 control word from " + Hex(x87_) + L" to " + Hex(now) +
                    L" and left it so");
    SetX87ControlWord(x87_);
  }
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
  CompareEnvironment(name, environment_);
  CompareStandardHandles(name, standard_);
  if (const int now = Apartment(); now != apartment_) {
    if (apartment_ == kNoApartment) {
      NoteCallProblem(name + L" left the calling thread in COM's " + ApartmentName(now) +
                      L" (CoInitializeEx without its CoUninitialize); it had no apartment before");
      LeaveApartment();
    } else {
      NoteCallProblem(name + L" changed the calling thread's COM apartment from " +
                      ApartmentName(apartment_) + L" to " + ApartmentName(now));
    }
  }
  if (const int now = GetThreadPriority(GetCurrentThread()); now != threadPriority_) {
    NoteCallProblem(name + L" changed the calling thread's priority from " +
                    std::to_wstring(threadPriority_) + L" to " + std::to_wstring(now) +
                    L" and left it so");
    SetThreadPriority(GetCurrentThread(), threadPriority_);
  }
  if (const BOOL now = PriorityBoostOff(); now != priorityBoostOff_) {
    NoteCallProblem(name + (now ? L" turned off" : L" turned on") +
                    L" the calling thread's priority boost and left it so");
    SetThreadPriorityBoost(GetCurrentThread(), priorityBoostOff_);
  }
  if (const DWORD now = GetThreadErrorMode(); now != threadErrorMode_) {
    NoteCallProblem(name + L" changed the calling thread's error mode from " +
                    Hex(threadErrorMode_) + L" to " + Hex(now) + L" and left it so");
    SetThreadErrorMode(threadErrorMode_, nullptr);
  }
  if (const UINT now = GetErrorMode(); now != errorMode_) {
    NoteCallProblem(name + L" changed the process's error mode from " + Hex(errorMode_) + L" to " +
                    Hex(now) + L" and left it so");
    SetErrorMode(errorMode_);
  }
  if (const std::wstring now = DllDirectory(); now != dllDirectory_) {
    NoteCallProblem(name + L" changed the DLL search directory (SetDllDirectory) from " +
                    Quote(dllDirectory_) + L" to " + Quote(now) + L" and left it so");
    SetDllDirectoryW(dllDirectory_.empty() ? nullptr : dllDirectory_.c_str());
  }
  if (const DWORD now = GetPriorityClass(GetCurrentProcess()); now != priorityClass_) {
    NoteCallProblem(name + L" changed the process's priority class from " + Hex(priorityClass_) +
                    L" to " + Hex(now) + L" and left it so");
    SetPriorityClass(GetCurrentProcess(), priorityClass_);
  }
  if (const DWORD_PTR now = Affinity(); now != affinity_) {
    NoteCallProblem(name + L" changed the process's processor affinity from " +
                    Hex(static_cast<unsigned>(affinity_)) + L" to " +
                    Hex(static_cast<unsigned>(now)) + L" and left it so");
    SetProcessAffinityMask(GetCurrentProcess(), affinity_);
  }
  if (const UINT now = GetConsoleCP(); now != consoleInput_) {
    NoteCallProblem(name + L" changed the console's input code page from " +
                    std::to_wstring(consoleInput_) + L" to " + std::to_wstring(now) +
                    L" and left it so");
    SetConsoleCP(consoleInput_);
  }
  if (const UINT now = GetConsoleOutputCP(); now != consoleOutput_) {
    NoteCallProblem(name + L" changed the console's output code page from " +
                    std::to_wstring(consoleOutput_) + L" to " + std::to_wstring(now) +
                    L" and left it so");
    SetConsoleOutputCP(consoleOutput_);
  }
  if (const LANGID now = GetThreadUILanguage(); now != uiLanguage_) {
    NoteCallProblem(name + L" changed the calling thread's UI language from " + Hex(uiLanguage_) +
                    L" to " + Hex(now) + L" and left it so");
    SetThreadUILanguage(uiLanguage_);
  }
  if (const HANDLE now = Desktop(); now != desktop_ && desktop_ != nullptr) {
    NoteCallProblem(name + L" moved the calling thread to another desktop and left it there");
    using SetDesktop = BOOL(WINAPI*)(HDESK);
    if (const auto set = LoadedProcAddress<SetDesktop>(L"user32.dll", "SetThreadDesktop")) {
      set(static_cast<HDESK>(desktop_));
    }
  }
  if (const HANDLE now = DpiContext();
      now != nullptr && dpiContext_ != nullptr && !Dpi().equal(now, dpiContext_)) {
    NoteCallProblem(name + L" changed the calling thread's DPI awareness from " +
                    DpiAwarenessName(dpiContext_) + L" to " + DpiAwarenessName(now) +
                    L" and left it so");
    Dpi().set(dpiContext_);
  }
  if (!fiber_ && ThreadIsAFiber()) {
    NoteCallProblem(name +
                    L" left the calling thread a fiber (ConvertThreadToFiber without its "
                    L"ConvertFiberToThread)");
    ConvertFiberToThread();
  }
}

namespace {
// A problem's kind: its text without its numbers, so that the same fault
// with other figures is reported once.
std::wstring Kind(const std::wstring& problem) {
  std::wstring kind;
  for (const wchar_t character : problem) {
    if (character < L'0' || character > L'9') kind += character;
  }
  return kind;
}
}  // namespace

void NoteCallProblem(const std::wstring& problem) {
  const std::wstring kind = Kind(problem);
  std::lock_guard<std::mutex> hold(g_problemsLock);
  for (const std::wstring& known : g_problems) {
    if (Kind(known) == kind) return;
  }
  g_problems.push_back(problem);
}

void NoteCallWarning(const std::wstring& warning) {
  // Once for each who, what and when: the text up to what was written.
  const std::wstring kind = warning.substr(0, warning.find(L": "));
  std::lock_guard<std::mutex> hold(g_problemsLock);
  for (const std::wstring& known : g_warnings) {
    if (known.substr(0, known.find(L": ")) == kind) return;
  }
  g_warnings.push_back(warning);
}

std::vector<std::wstring> TakeCallProblems() {
  std::vector<std::wstring> problems;
  std::lock_guard<std::mutex> hold(g_problemsLock);
  problems.swap(g_problems);
  return problems;
}

int ReportCallProblems(Reporter& report) {
  NoteWrites(L"The plugin", L"outside its calls (from DllMain or a thread of its own)");
  std::vector<std::wstring> warnings;
  {
    std::lock_guard<std::mutex> hold(g_problemsLock);
    warnings.swap(g_warnings);
  }
  for (const std::wstring& warning : warnings) report.Warn(warning);
  const std::vector<std::wstring> problems = TakeCallProblems();
  for (const std::wstring& problem : problems) report(false, problem);
  return static_cast<int>(problems.size());
}

}  // namespace plughost
