// Calling an export that stores a BSTR through a slot, and taking what it
// stored: the caller owns it from then on.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <string>
#include <utility>

#include "tools/host/owned.h"

namespace packplug {

// Calls `call` with the address of a slot holding `before` (what the slot
// held is the plugin's to ignore) and owns what it left there.
template <typename Call>
OwnedBstr FilledSlot(Call&& call, BSTR before = nullptr) {
  BSTR slot = before;
  std::forward<Call>(call)(&slot);
  return OwnedBstr(slot);
}

// A BSTR's text by its length prefix; `ifNull` for a null one.
inline std::wstring BstrText(BSTR text, const wchar_t* ifNull = L"(null)") {
  return text == nullptr ? std::wstring(ifNull) : std::wstring(text, SysStringLen(text));
}

}  // namespace packplug
