#include "tools/plughost/registrations/plugin_registrations.h"

// After windows.h, which they need.
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <vector>

#include "tools/host/pe_image.h"
#include "tools/host/proc_address.h"
#include "tools/plughost/call/call_state_runtime.h"
#include "tools/plughost/registrations/registration_log.h"

namespace plughost {

std::atomic<int> g_workPending{0};
std::atomic<const void*> g_workCode{nullptr};
std::atomic<bool> g_unloaded{false};

namespace {

std::mutex g_lock;
std::vector<Registration> g_registered;
std::uintptr_t g_imageStart = 0;
std::uintptr_t g_imageEnd = 0;
std::wstring g_imageName;

const char* Described(RegistrationKind kind) {
  return kRegistrationKinds[static_cast<std::size_t>(kind)].left;
}

// A window's procedure, as either character set reads it: a procedure put
// in with the other set reads back as a handle of the system's.
const void* ProcedureIn(HWND window) {
  const auto wide = reinterpret_cast<const void*>(GetWindowLongPtrW(window, GWLP_WNDPROC));
  if (InWatchedImage(wide)) return wide;
  return reinterpret_cast<const void*>(GetWindowLongPtrA(window, GWLP_WNDPROC));
}

// Whether the system still has it, where it can be asked.
bool StillRegistered(const Registration& r, HWND hostWindow, const void** code) {
  *code = r.code;
  switch (r.kind) {
    case RegistrationKind::kWindowTimer:
      return r.owner == 0 || IsWindow(reinterpret_cast<HWND>(r.owner));
    case RegistrationKind::kQueueTimer:
      return r.firedBy == 0 || GetTickCount64() < r.firedBy + 1000;
    case RegistrationKind::kWindowClass: {
      WNDCLASSEXW info{};
      info.cbSize = sizeof info;
      return GetClassInfoExW(reinterpret_cast<HINSTANCE>(r.owner),
                             reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(r.key)),
                             &info) != FALSE;
    }
    case RegistrationKind::kWindow:
    case RegistrationKind::kWindowProcedure: {
      const auto window = reinterpret_cast<HWND>(r.key);
      if (window == hostWindow || !IsWindow(window)) return false;
      *code = ProcedureIn(window);
      return true;
    }
    case RegistrationKind::kSubclass: {
      const auto window = reinterpret_cast<HWND>(r.key);
      if (!IsWindow(window)) return false;
      using GetSubclass = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR*);
      const auto get =
          packplug::LoadedProcAddress<GetSubclass>(L"comctl32.dll", "GetWindowSubclass");
      DWORD_PTR data = 0;
      return get == nullptr ||
             get(window, reinterpret_cast<SUBCLASSPROC>(const_cast<void*>(r.code)), r.detail,
                 &data);
    }
    default:
      return true;
  }
}

std::wstring Filled(const char* format, const std::wstring& address) {
  std::wstring text(format, format + std::char_traits<char>::length(format));
  const std::size_t at = text.find(L"%s");
  if (at != std::wstring::npos) text.replace(at, 2, address);
  return text;
}

}  // namespace

void Note(const Registration& registration) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_registered.push_back(registration);
}

void ForgetWhere(bool (*released)(const Registration&, std::uintptr_t), std::uintptr_t value) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_registered.erase(std::remove_if(g_registered.begin(), g_registered.end(),
                                    [&](const Registration& r) { return released(r, value); }),
                     g_registered.end());
}

void Forget(RegistrationKind kind, std::uintptr_t key) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_registered.erase(
      std::remove_if(g_registered.begin(), g_registered.end(),
                     [&](const Registration& r) { return r.kind == kind && r.key == key; }),
      g_registered.end());
}

void ForgetOne(RegistrationKind kind, std::uintptr_t key) {
  std::lock_guard<std::mutex> hold(g_lock);
  const auto found =
      std::find_if(g_registered.begin(), g_registered.end(),
                   [&](const Registration& r) { return r.kind == kind && r.key == key; });
  if (found != g_registered.end()) g_registered.erase(found);
}

void ForgetAll() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_registered.clear();
}

void WatchRegistrations(HMODULE module) {
  ForgetAll();
  g_unloaded = false;
  g_workPending = 0;
  g_workCode = nullptr;
  if (module == nullptr) return;
  const packplug::LoadedRange image = packplug::LoadedImageRange(module);
  g_imageStart = image.start;
  g_imageEnd = image.end;
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH * 4);
  g_imageName = std::wstring(path, length < MAX_PATH * 4 ? length : 0);
  const std::size_t slash = g_imageName.find_last_of(L"\\/");
  if (slash != std::wstring::npos) g_imageName.erase(0, slash + 1);
  if (g_imageName.empty()) g_imageName = L"the plugin";
  WatchSystemFunctions(module);
  WatchWindowFunctions(module);
}

bool InWatchedImage(const void* code) {
  const auto address = Key(code);
  return address >= g_imageStart && address < g_imageEnd;
}

std::wstring WatchedAddress(const void* code) {
  wchar_t offset[32];
  std::swprintf(offset, 32, L"+0x%llX", static_cast<unsigned long long>(Key(code) - g_imageStart));
  return g_imageName + offset;
}

std::vector<std::wstring> RegistrationsLeft(HWND hostWindow) {
  g_unloaded = true;
  std::vector<Registration> registered;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    registered = g_registered;
  }
  std::vector<std::wstring> left;
  for (const Registration& registration : registered) {
    const void* code = nullptr;
    if (!StillRegistered(registration, hostWindow, &code) || !InWatchedImage(code)) continue;
    std::wstring line = Filled(Described(registration.kind), WatchedAddress(code)) +
                        L" after OnUnload and FreeLibrary";
    if (std::find(left.begin(), left.end(), line) == left.end()) left.push_back(line);
  }
  // The C runtime's handlers are read where they are, whoever set them.
  for (const RuntimeHandler& handler : RuntimeHandlersIn(g_imageStart, g_imageEnd)) {
    left.push_back(handler.what + L" the plugin set (at " +
                   WatchedAddress(reinterpret_cast<const void*>(handler.address)) +
                   L") is still in place after OnUnload and FreeLibrary");
  }
  if (g_workPending > 0 && InWatchedImage(g_workCode.load())) {
    left.push_back(L"a work item the plugin queued (QueueUserWorkItem, at " +
                   WatchedAddress(g_workCode.load()) +
                   L") had not finished by FreeLibrary; plughost ran none of it after");
  }
  return left;
}

}  // namespace plughost
