#include "tools/plughost/call/call_state_process.h"

#include <windows.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "tools/host/proc_address.h"
#include "tools/plughost/call/call_hooks.h"

namespace plughost {
namespace process_state {
namespace {

using packplug::LoadedProcAddress;

std::wstring Hex32(std::uintptr_t value) { return HexNumber(value); }

// The environment block, variable by variable, names compared as Windows
// compares them. The "=C:" kind, each drive's current directory, is the
// current directory's check.
struct NoCase {
  bool operator()(const std::wstring& left, const std::wstring& right) const {
    return _wcsicmp(left.c_str(), right.c_str()) < 0;
  }
};
using Environment = std::map<std::wstring, std::wstring, NoCase>;

std::wstring Block() {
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
    return Quoted(text);
  };
  return {shown(before), shown(after)};
}

// Compares the environment with the block from before the call, puts back
// each variable that changed and notes it.
void CompareEnvironmentBlocks(const std::wstring& name, const std::wstring& beforeBlock) {
  const std::wstring afterBlock = Block();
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
void CompareStandardHandleList(const std::wstring& name,
                               const std::vector<std::uintptr_t>& numbers) {
  HANDLE before[3];
  for (std::size_t index = 0; index < 3; ++index) {
    before[index] = index < numbers.size() ? reinterpret_cast<HANDLE>(numbers[index]) : nullptr;
  }
  for (std::size_t index = 0; index < std::size(kStandard); ++index) {
    const HANDLE now = GetStdHandle(kStandard[index]);
    const std::wstring stream = kStandardNames[index];
    const HANDLE original = OriginalStandardHandle(kStandard[index]);
    if (now != before[index]) {
      NoteCallProblem(
          name + L" replaced the process's " + stream + L" (SetStdHandle " +
          packplug::Hex(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(before[index]))) +
          L" to " + packplug::Hex(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(now))) +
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

}  // namespace

std::wstring CrtLocale() {
  const char* name = std::setlocale(LC_ALL, nullptr);
  return name == nullptr ? L"" : std::wstring(name, name + std::strlen(name));
}
void RestoreCrtLocale(const std::wstring& name) {
  std::setlocale(LC_ALL, std::string(name.begin(), name.end()).c_str());
}

void CaptureNothing(Snapshot*) {}
void CompareFilter(const std::wstring& who, const Snapshot&) {
  if (!RestoreFaultFilter()) {
    NoteCallProblem(who + L" replaced the process's unhandled-exception filter");
  }
}

std::wstring CurrentDirectory() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
  return length == 0 || length >= MAX_PATH * 4 ? L"" : std::wstring(buffer, length);
}
void CompareDirectory(const std::wstring& who, const Snapshot& before) {
  const std::wstring now = CurrentDirectory();
  if (now == before.text) return;
  NoteCallProblem(who + L" changed the process's current directory to " + now);
  SetCurrentDirectoryW(before.text.c_str());
}

std::wstring EnvironmentBlock() { return Block(); }
void CompareEnvironment(const std::wstring& who, const Snapshot& before) {
  CompareEnvironmentBlocks(who, before.text);
}

void CaptureStandardHandles(Snapshot* before) {
  before->numbers.clear();
  for (const DWORD which : kStandard) {
    before->numbers.push_back(reinterpret_cast<std::uintptr_t>(GetStdHandle(which)));
  }
}
void CompareStandardHandles(const std::wstring& who, const Snapshot& before) {
  CompareStandardHandleList(who, before.numbers);
}

std::uintptr_t ErrorMode() { return GetErrorMode(); }
void RestoreErrorMode(std::uintptr_t mode) { SetErrorMode(static_cast<UINT>(mode)); }

std::wstring DllDirectory() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetDllDirectoryW(MAX_PATH * 4, buffer);
  return length == 0 || length >= MAX_PATH * 4 ? L"" : std::wstring(buffer, length);
}
void RestoreDllDirectory(const std::wstring& directory) {
  SetDllDirectoryW(directory.empty() ? nullptr : directory.c_str());
}

// No function reads them back, and none puts back the standard search
// order once they are set: the plugin's own calls are what is seen.
void CompareDefaultDirectories(const std::wstring& who, const Snapshot& before) {
  if (SettersCalled(StateRow::kDefaultDllDirectories) == before.numbers[0]) return;
  NoteCallProblem(who + L" changed " + NameOf(StateRow::kDefaultDllDirectories) +
                  L" from the standard search order to " +
                  HexNumber(LastSetterValue(StateRow::kDefaultDllDirectories)) + L" (" +
                  SetterNames(StateRow::kDefaultDllDirectories) +
                  L"), which nothing puts back: the host's later LoadLibrary of a DLL beside "
                  L"it fails (error 126)");
}

std::uintptr_t PriorityClass() { return GetPriorityClass(GetCurrentProcess()); }
void RestorePriorityClass(std::uintptr_t value) {
  SetPriorityClass(GetCurrentProcess(), static_cast<DWORD>(value));
}

std::uintptr_t PriorityBoostOff() {
  BOOL off = FALSE;
  GetProcessPriorityBoost(GetCurrentProcess(), &off);
  return off != FALSE;
}
void RestorePriorityBoost(std::uintptr_t off) {
  SetProcessPriorityBoost(GetCurrentProcess(), off != 0);
}
std::wstring BoostShown(std::uintptr_t off) { return off != 0 ? L"off" : L"on"; }

std::uintptr_t Affinity() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  return GetProcessAffinityMask(GetCurrentProcess(), &process, &system) ? process : 0;
}
void RestoreAffinity(std::uintptr_t mask) {
  if (mask != 0) SetProcessAffinityMask(GetCurrentProcess(), mask);
}

// The level and flags, as level << 8 | flags.
std::uintptr_t ShutdownParameters() {
  DWORD level = 0;
  DWORD flags = 0;
  if (!GetProcessShutdownParameters(&level, &flags)) return 0;
  return static_cast<std::uintptr_t>(level) << 8 | (flags & 0xFF);
}
void RestoreShutdownParameters(std::uintptr_t value) {
  SetProcessShutdownParameters(static_cast<DWORD>(value >> 8), static_cast<DWORD>(value & 0xFF));
}
std::wstring ShutdownShown(std::uintptr_t value) {
  return L"level " + Hex32(value >> 8) + L" with flags " + Hex32(value & 0xFF);
}

namespace {
// The process's token, opened once to read and adjust its privileges.
HANDLE ProcessToken() {
  static const HANDLE token = [] {
    HANDLE opened = nullptr;
    return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES, &opened)
               ? opened
               : nullptr;
  }();
  return token;
}

// The privileges enabled, by their number (a system privilege's LUID fits
// in its low part), in order.
std::vector<std::uintptr_t> EnabledPrivileges() {
  std::vector<std::uintptr_t> enabled;
  alignas(TOKEN_PRIVILEGES) unsigned char buffer[4096];
  DWORD size = 0;
  if (ProcessToken() == nullptr ||
      !GetTokenInformation(ProcessToken(), TokenPrivileges, buffer, sizeof buffer, &size)) {
    return enabled;
  }
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer);
  for (DWORD index = 0; index < privileges->PrivilegeCount; ++index) {
    const LUID_AND_ATTRIBUTES& privilege = privileges->Privileges[index];
    if ((privilege.Attributes & SE_PRIVILEGE_ENABLED) != 0) {
      enabled.push_back(privilege.Luid.LowPart);
    }
  }
  std::sort(enabled.begin(), enabled.end());
  return enabled;
}

std::wstring PrivilegeName(std::uintptr_t number) {
  LUID luid{static_cast<DWORD>(number), 0};
  wchar_t name[128];
  DWORD length = 128;
  return LookupPrivilegeNameW(nullptr, &luid, name, &length) ? std::wstring(name, length)
                                                             : L"privilege " + Hex32(number);
}

void SetPrivilege(std::uintptr_t number, bool enabled) {
  TOKEN_PRIVILEGES change{};
  change.PrivilegeCount = 1;
  change.Privileges[0].Luid = LUID{static_cast<DWORD>(number), 0};
  change.Privileges[0].Attributes = enabled ? SE_PRIVILEGE_ENABLED : 0;
  AdjustTokenPrivileges(ProcessToken(), FALSE, &change, sizeof change, nullptr, nullptr);
}
}  // namespace

void CapturePrivileges(Snapshot* before) { before->numbers = EnabledPrivileges(); }
void ComparePrivileges(const std::wstring& who, const Snapshot& before) {
  const std::vector<std::uintptr_t> now = EnabledPrivileges();
  if (now == before.numbers) return;
  for (const std::uintptr_t privilege : now) {
    if (std::binary_search(before.numbers.begin(), before.numbers.end(), privilege)) continue;
    NoteCallProblem(who + L" enabled " + PrivilegeName(privilege) +
                    L" in the process's token (AdjustTokenPrivileges) and left it so");
    SetPrivilege(privilege, false);
  }
  for (const std::uintptr_t privilege : before.numbers) {
    if (std::binary_search(now.begin(), now.end(), privilege)) continue;
    NoteCallProblem(who + L" disabled " + PrivilegeName(privilege) +
                    L" in the process's token (AdjustTokenPrivileges) and left it so");
    SetPrivilege(privilege, true);
  }
}

std::uintptr_t ConsoleInput() { return GetConsoleCP(); }
void RestoreConsoleInput(std::uintptr_t page) { SetConsoleCP(static_cast<UINT>(page)); }
std::uintptr_t ConsoleOutput() { return GetConsoleOutputCP(); }
void RestoreConsoleOutput(std::uintptr_t page) { SetConsoleOutputCP(static_cast<UINT>(page)); }

}  // namespace process_state
}  // namespace plughost
