// The exported entry points: each converts its arguments, calls plain C++ and
// converts back. The plugin's code is built without exceptions, and every
// export is noexcept besides, so nothing thrown can cross this boundary.
#include <windows.h>

#include "plugin/description.h"
#include "plugin/host_window.h"
#include "plugin/plugin_abi.h"
#include "text/host_text.h"

extern "C" {

void __cdecl Info(BSTR* slot) noexcept {
  if (slot != nullptr) *slot = pellomark::ToHostString(pellomark::PackedDescription());
}

int __cdecl Window(HWND window) noexcept {
  pellomark::RecordHostWindow(reinterpret_cast<std::uintptr_t>(window));
  return 0;
}

// Exported as both OnLoad and OnUnload.
int __cdecl OnLoad(const wchar_t* /*text*/) noexcept { return 0; }

}  // extern "C"
