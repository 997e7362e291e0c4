/*
 * Calls a plugin's exports and turns their replies into text that can be checked. Exports looks up
 * the five entry points once. Each call then goes through Calling with the export's name, passes
 * an empty slot where a reply is expected, and wraps the returned BSTR in a HostString. ReadReply
 * checks and unpacks such a reply, and Malformed words what was wrong with it.
 */
#include "tools/plughost/calls.h"

#include "text/host_text.h"
#include "tools/plughost/console.h"
#include "tools/plughost/worker.h"
#include "tools/process_memory.h"

namespace plughost {

HostString ToBstr(const std::wstring& text) {
  return HostString(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

std::wstring Text(pellomark::ByteView bytes) { return FromBytes(bytes.data, bytes.size); }

// Takes the length from the BSTR itself, so zero characters inside the text are kept.
std::wstring HostText(BSTR text) {
  return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text));
}

Exports::Exports(HMODULE module)
    : action(FindExport<ActionFunction>(module, "Action")),
      info(FindExport<InfoFunction>(module, "Info")),
      onLoad(FindExport<NotificationFunction>(module, "OnLoad")),
      onUnload(FindExport<NotificationFunction>(module, "OnUnload")),
      window(FindExport<WindowFunction>(module, "Window")) {}

// Gives the first missing name in this fixed order, or null when all five were found. The calling
// methods below do not test their pointers, so a caller must do so first.
const char* Exports::Missing() const {
  if (action == nullptr) return "Action";
  if (info == nullptr) return "Info";
  if (onLoad == nullptr) return "OnLoad";
  if (onUnload == nullptr) return "OnUnload";
  if (window == nullptr) return "Window";
  return nullptr;
}

HostString Exports::Info() const {
  BSTR slot = nullptr;
  Calling("Info");
  info(&slot);
  return HostString(slot);
}

HostString Exports::Action(const wchar_t* request) const {
  BSTR slot = nullptr;
  Calling("Action");
  action(0, 0, request, &slot);
  return HostString(slot);
}

int Exports::Window(std::uintptr_t handle) const {
  Calling("Window");
  return window(reinterpret_cast<HWND>(handle));
}

int Exports::OnLoad() const {
  Calling("OnLoad");
  return onLoad(L"");
}

int Exports::OnUnload() const {
  Calling("OnUnload");
  return onUnload(L"");
}

Reply ReadReply(BSTR text) {
  pellomark::NarrowString narrow = pellomark::NarrowFromWide(text);
  Reply reply;
  // The check reads a view into narrow, so it has to run before the next line moves narrow away. A
  // null reply arrives here as the empty text.
  reply.check = pellomark::CheckPackedList(narrow.View());
  reply.items = pellomark::UnpackList(std::move(narrow));
  return reply;
}

std::wstring Malformed(const std::wstring& what, BSTR text,
                       const pellomark::PackedListCheck& check) {
  // Null gets its own wording because ReadReply has already turned it into the empty text. The
  // offset below counts bytes of the narrowed text, not wide characters.
  if (text == nullptr) return what + L" is null, not a packed list";
  return what + L" is not a well-formed packed list: at byte " + std::to_wstring(check.offset) +
         L", " + FromUtf8(check.problem);
}

DWORD HandleCount() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
  // Wine answers 0: count the handle values that name an open handle
  // instead. Handles are multiples of 4, given out from the lowest free.
  for (std::uintptr_t value = 4; value < (1u << 16); value += 4) {
    // Only the call's success matters; the flags are not used.
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

}  // namespace plughost
