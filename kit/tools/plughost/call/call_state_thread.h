// The calling thread's state rows (state_rows.h), for state_table.cpp
// alone: each one's capture, compare and restore.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "tools/host/proc_address.h"
#include "tools/plughost/call/call_state.h"

namespace plughost {
namespace thread_state {

using packplug::LoadedProcAddress;

inline bool Impersonating() {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
  CloseHandle(token);
  return true;
}
inline void CompareToken(const std::wstring& who, const Snapshot& before) {
  if (before.number == 0 && Impersonating()) {
    NoteCallProblem(who + L" left the calling thread impersonating (no RevertToSelf)");
    RevertToSelf();
  }
}

inline unsigned X87ControlWord() {
  unsigned short word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
inline void SetX87ControlWord(std::uintptr_t value) {
  const auto word = static_cast<unsigned short>(value);
  asm volatile("fnclex\n\tfldcw %0" : : "m"(word));
}

// The low six bits are exception flags, which arithmetic sets (the host's
// own timing sets "inexact" now and then): the settings are what is
// compared, and what is shown.
inline unsigned MxcsrSettings() {
  unsigned value = 0;
  asm volatile("stmxcsr %0" : "=m"(value));
  return value & ~0x3Fu;
}
inline void SetMxcsr(std::uintptr_t value) {
  const auto word = static_cast<unsigned>(value);
  asm volatile("ldmxcsr %0" : : "m"(word));
}

// Through functions of plughost's own: a system function's address is not
// a constant where it is imported.
inline LCID ThreadLocale() { return GetThreadLocale(); }
inline LANGID UiLanguage() { return GetThreadUILanguage(); }
inline DWORD ThreadErrorMode() { return GetThreadErrorMode(); }

inline void RestoreThreadLocale(std::uintptr_t value) { SetThreadLocale(static_cast<LCID>(value)); }
inline void RestoreUiLanguage(std::uintptr_t value) {
  SetThreadUILanguage(static_cast<LANGID>(value));
}

inline int Priority() { return GetThreadPriority(GetCurrentThread()); }
inline void RestorePriority(std::uintptr_t value) {
  SetThreadPriority(GetCurrentThread(), static_cast<int>(value));
}

inline BOOL PriorityBoostOff() {
  BOOL off = FALSE;
  GetThreadPriorityBoost(GetCurrentThread(), &off);
  return off;
}
inline void RestorePriorityBoost(std::uintptr_t off) {
  SetThreadPriorityBoost(GetCurrentThread(), off != 0);
}
inline std::wstring BoostShown(std::uintptr_t off) { return off != 0 ? L"off" : L"on"; }

// The affinity mask, as the system keeps it for the thread.
struct BasicThreadInformation {
  LONG exitStatus;
  PVOID teb;
  HANDLE process;
  HANDLE thread;
  ULONG_PTR affinityMask;
  LONG priority;
  LONG basePriority;
};
inline std::uintptr_t Affinity() {
  using Query = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  static const auto query = LoadedProcAddress<Query>(L"ntdll.dll", "NtQueryInformationThread");
  BasicThreadInformation information{};
  constexpr int kBasicInformation = 0;
  if (query == nullptr ||
      query(GetCurrentThread(), kBasicInformation, &information, sizeof information, nullptr) < 0) {
    return 0;
  }
  return information.affinityMask;
}
inline void RestoreAffinity(std::uintptr_t mask) {
  if (mask != 0) SetThreadAffinityMask(GetCurrentThread(), mask);
}

// The ideal processor as group and number (group << 8 | number).
inline std::uintptr_t IdealProcessor() {
  PROCESSOR_NUMBER number{};
  if (!GetThreadIdealProcessorEx(GetCurrentThread(), &number)) return 0;
  return static_cast<std::uintptr_t>(number.Group) << 8 | number.Number;
}
inline void RestoreIdealProcessor(std::uintptr_t value) {
  PROCESSOR_NUMBER number{};
  number.Group = static_cast<WORD>(value >> 8);
  number.Number = static_cast<BYTE>(value & 0xFF);
  SetThreadIdealProcessorEx(GetCurrentThread(), &number, nullptr);
}
inline std::wstring ProcessorShown(std::uintptr_t value) {
  return L"processor " + std::to_wstring(value & 0xFF) +
         (value >> 8 != 0 ? L" of group " + std::to_wstring(value >> 8) : L"");
}

inline void RestoreThreadErrorMode(std::uintptr_t value) {
  SetThreadErrorMode(static_cast<DWORD>(value), nullptr);
}

// The calling thread's COM apartment (APTTYPE), or kNoApartment when it has
// none of its own: an implicit multithreaded apartment is there because
// some other thread joined that apartment, which a plugin's own thread may.
constexpr std::uintptr_t kNoApartment = ~std::uintptr_t{0};
inline std::uintptr_t Apartment() {
  using GetType = HRESULT(WINAPI*)(APTTYPE*, APTTYPEQUALIFIER*);
  static std::atomic<GetType> get{nullptr};
  if (get == nullptr) get = LoadedProcAddress<GetType>(L"ole32.dll", "CoGetApartmentType");
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  if (get == nullptr || FAILED(get.load()(&type, &qualifier)) ||
      qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA) {
    return kNoApartment;
  }
  return static_cast<std::uintptr_t>(type);
}
inline std::wstring ApartmentName(std::uintptr_t apartment) {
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
inline void LeaveApartment() {
  using Uninitialize = void(WINAPI*)();
  const auto uninitialize = LoadedProcAddress<Uninitialize>(L"ole32.dll", "CoUninitialize");
  for (int times = 0; uninitialize != nullptr && times < 64 && Apartment() != kNoApartment;
       ++times) {
    uninitialize();
  }
}
inline void CompareApartment(const std::wstring& who, const Snapshot& before) {
  const std::uintptr_t now = Apartment();
  if (now == before.number) return;
  if (before.number == kNoApartment) {
    NoteCallProblem(who + L" left the calling thread in COM's " + ApartmentName(now) +
                    L" (CoInitializeEx without its CoUninitialize); it had no apartment before");
    LeaveApartment();
  } else {
    NoteCallProblem(who + L" changed the calling thread's COM apartment from " +
                    ApartmentName(before.number) + L" to " + ApartmentName(now));
  }
}

inline HANDLE Desktop() {
  using GetDesktop = HDESK(WINAPI*)(DWORD);
  static const auto get = LoadedProcAddress<GetDesktop>(L"user32.dll", "GetThreadDesktop");
  return get == nullptr ? nullptr : get(GetCurrentThreadId());
}
inline void CompareDesktop(const std::wstring& who, const Snapshot& before) {
  const auto now = reinterpret_cast<std::uintptr_t>(Desktop());
  if (now == before.number || before.number == 0) return;
  NoteCallProblem(who + L" moved the calling thread to another desktop and left it there");
  using SetDesktop = BOOL(WINAPI*)(HDESK);
  if (const auto set = LoadedProcAddress<SetDesktop>(L"user32.dll", "SetThreadDesktop")) {
    set(reinterpret_cast<HDESK>(before.number));
  }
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
inline const DpiFunctions& Dpi() {
  static const DpiFunctions functions;
  return functions;
}
inline HANDLE DpiContext() { return Dpi().Usable() ? Dpi().get() : nullptr; }
inline std::wstring DpiAwarenessName(HANDLE context) {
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
inline void CompareDpi(const std::wstring& who, const Snapshot& before) {
  const HANDLE was = reinterpret_cast<HANDLE>(before.number);
  const HANDLE now = DpiContext();
  if (now == nullptr || was == nullptr || Dpi().equal(now, was)) return;
  NoteCallProblem(who + L" changed the calling thread's DPI awareness from " +
                  DpiAwarenessName(was) + L" to " + DpiAwarenessName(now) + L" and left it so");
  Dpi().set(was);
}

// Whether the calling thread was made a fiber (ConvertThreadToFiber):
// a host that does so itself then fails, and its fiber data is the plugin's.
inline bool ThreadIsAFiber() {
  using IsFiber = BOOL(WINAPI*)();
  static const auto isFiber = LoadedProcAddress<IsFiber>(L"kernel32.dll", "IsThreadAFiber");
  return isFiber != nullptr && isFiber() != FALSE;
}
inline void CompareFiber(const std::wstring& who, const Snapshot& before) {
  if (before.number != 0 || !ThreadIsAFiber()) return;
  NoteCallProblem(who +
                  L" left the calling thread a fiber (ConvertThreadToFiber without its "
                  L"ConvertFiberToThread)");
  ConvertFiberToThread();
}

// The description a debugger and a crash dump show for the thread.
inline std::wstring Description() {
  using Get = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  static const auto get = [] {
    const auto inBase = LoadedProcAddress<Get>(L"kernelbase.dll", "GetThreadDescription");
    return inBase != nullptr ? inBase
                             : LoadedProcAddress<Get>(L"kernel32.dll", "GetThreadDescription");
  }();
  PWSTR text = nullptr;
  if (get == nullptr || FAILED(get(GetCurrentThread(), &text)) || text == nullptr) return L"";
  std::wstring copy = text;
  LocalFree(text);
  return copy;
}
inline void RestoreDescription(const std::wstring& text) {
  using Set = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set = [] {
    const auto inBase = LoadedProcAddress<Set>(L"kernelbase.dll", "SetThreadDescription");
    return inBase != nullptr ? inBase
                             : LoadedProcAddress<Set>(L"kernel32.dll", "SetThreadDescription");
  }();
  if (set != nullptr) set(GetCurrentThread(), text.c_str());
}

// A quit message waiting in the thread's queue: 1 + its exit code, or 0.
inline std::uintptr_t QuitMessage() {
  MSG message{};
  if (!PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE | PM_NOYIELD)) return 0;
  return 1 + static_cast<std::uintptr_t>(message.wParam);
}
inline void RestoreQuitMessage(std::uintptr_t before) {
  MSG message{};
  if (before == 0) {
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE | PM_NOYIELD)) {
    }
  } else {
    PostQuitMessage(static_cast<int>(before - 1));
  }
}
inline std::wstring QuitShown(std::uintptr_t value) {
  return value == 0 ? std::wstring(L"no quit message")
                    : L"a quit message (PostQuitMessage(" + std::to_wstring(value - 1) + L"))";
}

}  // namespace thread_state

inline constexpr StateWatch kThreadWatches[] = {
    {StateRow::kThreadToken, &CaptureNumber<&thread_state::Impersonating>,
     &thread_state::CompareToken},
    {StateRow::kX87ControlWord, &CaptureNumber<&thread_state::X87ControlWord>,
     &CompareNumber<StateRow::kX87ControlWord, &thread_state::X87ControlWord,
                    &thread_state::SetX87ControlWord, &HexNumber>},
    {StateRow::kMxcsr, &CaptureNumber<&thread_state::MxcsrSettings>,
     &CompareNumber<StateRow::kMxcsr, &thread_state::MxcsrSettings, &thread_state::SetMxcsr,
                    &HexNumber>},
    {StateRow::kThreadLocale, &CaptureNumber<&thread_state::ThreadLocale>,
     &CompareNumber<StateRow::kThreadLocale, &thread_state::ThreadLocale,
                    &thread_state::RestoreThreadLocale, &HexNumber>},
    {StateRow::kUiLanguage, &CaptureNumber<&thread_state::UiLanguage>,
     &CompareNumber<StateRow::kUiLanguage, &thread_state::UiLanguage,
                    &thread_state::RestoreUiLanguage, &HexNumber>},
    {StateRow::kThreadPriority, &CaptureNumber<&thread_state::Priority>,
     &CompareNumber<StateRow::kThreadPriority, &thread_state::Priority,
                    &thread_state::RestorePriority, &DecimalNumber>},
    {StateRow::kThreadPriorityBoost,
     &CaptureKeptOrSet<StateRow::kThreadPriorityBoost, &thread_state::PriorityBoostOff>,
     &CompareKeptOrSet<StateRow::kThreadPriorityBoost, &thread_state::PriorityBoostOff,
                       &thread_state::RestorePriorityBoost, &thread_state::BoostShown>},
    {StateRow::kThreadAffinity, &CaptureNumber<&thread_state::Affinity>,
     &CompareNumber<StateRow::kThreadAffinity, &thread_state::Affinity,
                    &thread_state::RestoreAffinity, &HexNumber>},
    {StateRow::kIdealProcessor,
     &CaptureKeptOrSet<StateRow::kIdealProcessor, &thread_state::IdealProcessor>,
     &CompareKeptOrSet<StateRow::kIdealProcessor, &thread_state::IdealProcessor,
                       &thread_state::RestoreIdealProcessor, &thread_state::ProcessorShown>},
    {StateRow::kThreadErrorMode, &CaptureNumber<&thread_state::ThreadErrorMode>,
     &CompareNumber<StateRow::kThreadErrorMode, &thread_state::ThreadErrorMode,
                    &thread_state::RestoreThreadErrorMode, &HexNumber>},
    {StateRow::kApartment, &CaptureNumber<&thread_state::Apartment>,
     &thread_state::CompareApartment},
    {StateRow::kDesktop, &CaptureNumber<&thread_state::Desktop>, &thread_state::CompareDesktop},
    {StateRow::kDpiAwareness, &CaptureNumber<&thread_state::DpiContext>, &thread_state::CompareDpi},
    {StateRow::kFiber, &CaptureNumber<&thread_state::ThreadIsAFiber>, &thread_state::CompareFiber},
    {StateRow::kThreadDescription, &CaptureText<&thread_state::Description>,
     &CompareText<StateRow::kThreadDescription, &thread_state::Description,
                  &thread_state::RestoreDescription>},
    {StateRow::kQuitMessage, &CaptureNumber<&thread_state::QuitMessage>,
     &CompareNumber<StateRow::kQuitMessage, &thread_state::QuitMessage,
                    &thread_state::RestoreQuitMessage, &thread_state::QuitShown>},
};

}  // namespace plughost
