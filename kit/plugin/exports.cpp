// The exported entry points: each converts its arguments, calls plain C++ and
// converts back. The plugin's code is built without exceptions, and every
// export is noexcept besides, so nothing thrown can cross this boundary.
#include <windows.h>

#include <utility>

#include "plugin/action.h"
#include "plugin/description.h"
#include "plugin/host_window.h"
#include "plugin/plugin_abi.h"
#include "rights/administrator.h"
#include "text/host_text.h"

extern "C" {

int __cdecl Action(std::intptr_t /*first*/, std::intptr_t /*second*/, const wchar_t* request,
                   BSTR* reply) noexcept {
  // The administrator check runs, for the calling thread, only when the
  // behaviour asks. Without a slot the reply is answered but never packed, so
  // no BSTR is made that nobody would free.
  const BSTR packed = packplug::AnswerAndPack(
      packplug::NarrowFromWide(request), &packplug::IsUserAdministrator, BSTR{nullptr},
      [reply](const packplug::ByteView* items, std::size_t count) {
        return reply != nullptr ? packplug::PackedHostString(items, count) : BSTR{nullptr};
      });
  if (reply != nullptr) *reply = packed;
  return 0;
}

void __cdecl Info(BSTR* slot) noexcept {
  if (slot != nullptr) *slot = packplug::ToHostString(packplug::PackedDescription());
}

int __cdecl Window(HWND window) noexcept {
  packplug::RecordHostWindow(reinterpret_cast<std::uintptr_t>(window));
  return 0;
}

// Exported as both OnLoad and OnUnload.
int __cdecl OnLoad(const wchar_t* /*text*/) noexcept { return 0; }

}  // extern "C"

// Each export has exactly the type plugin/plugin_abi.h gives hosts, which cast
// GetProcAddress results to it: another signature, or another calling
// convention at 32 bits (__stdcall, say), fails to compile here instead of
// corrupting a host's stack at run time.
namespace {
[[maybe_unused]] constexpr ActionFunction kActionAsDeclared = &Action;
[[maybe_unused]] constexpr InfoFunction kInfoAsDeclared = &Info;
[[maybe_unused]] constexpr WindowFunction kWindowAsDeclared = &Window;
[[maybe_unused]] constexpr NotificationFunction kOnLoadAsDeclared = &OnLoad;
}  // namespace
