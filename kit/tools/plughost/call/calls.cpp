#include "tools/plughost/call/calls.h"

#include "text/host_text.h"
#include "tools/host/plugin_exports.h"
#include "tools/host/process_memory.h"
#include "tools/plughost/call/call_guard.h"
#include "tools/plughost/call/call_hooks.h"
#include "tools/plughost/call/kept_registers.h"
#include "tools/plughost/reports/unicode_text.h"

namespace plughost {

HostString ToBstr(const std::wstring& text) {
  return HostString(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

std::wstring Text(packplug::ByteView bytes) { return FromBytes(bytes.data, bytes.size); }

std::wstring HostText(BSTR text) {
  return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text));
}

Exports::Exports(HMODULE module) : packplug::PluginExports(packplug::PluginExports::Find(module)) {}

namespace {

// Takes what the plugin stored in a slot: null when it stored nothing, a copy
// made here when it is not a BSTR that may be freed (the plugin's pointer is
// left alone), noting why.
HostString TakeReply(BSTR stored, const wchar_t* exportName) {
  if (stored == PoisonedSlotValue()) {
    NoteCallProblem(std::wstring(exportName) + L" stored nothing in the slot");
    return HostString();
  }
  const BstrVerdict verdict = BstrProblem(stored);
  if (verdict.finding == BstrVerdict::Finding::kBstr) return HostString(stored);
  NoteCallProblem(std::wstring(exportName) + L"'s reply " + verdict.problem);
  if (!verdict.TextReadable()) return HostString();
  return HostString(SysAllocString(stored));
}

// An export and its arguments as the thunk that checks the registers takes
// them (kept_registers.h); its int result from the word it gives back.
template <typename Function>
const void* Code(Function function) {
  return reinterpret_cast<const void*>(function);
}
template <typename Pointer>
std::uintptr_t Word(Pointer* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}
int Result(std::uintptr_t word) { return static_cast<int>(static_cast<std::int32_t>(word)); }

}  // namespace

HostString Exports::Info(const std::function<void()>& justBefore) const {
  BSTR slot = PoisonedSlotValue();
  Calling(L"Info");
  {
    const CallGuard guard(L"Info");
    if (justBefore) justBefore();
    CallKeepingRegisters(Code(info), {Word(&slot)}, L"Info");
  }
  Returned();
  return TakeReply(slot, L"Info");
}

HostString Exports::Action(const wchar_t* request, const std::wstring& what,
                           const std::function<void()>& justBefore) const {
  BSTR slot = PoisonedSlotValue();
  if (!what.empty()) Calling(what);
  int result = 0;
  {
    const GuardedRequest guarded(request);
    const CallGuard guard(L"Action");
    if (justBefore) justBefore();
    result = Result(
        CallKeepingRegisters(Code(action), {0, 0, Word(guarded.get()), Word(&slot)}, L"Action"));
  }
  Returned();
  if (result != 0) NoteCallProblem(L"Action returned " + std::to_wstring(result) + L", not 0");
  return TakeReply(slot, L"Action");
}

HostString Exports::UnwatchedInfo() const {
  BSTR slot = PoisonedSlotValue();
  info(&slot);
  Returned();
  return TakeReply(slot, L"Info");
}

HostString Exports::UnwatchedAction(const wchar_t* request) const {
  BSTR slot = PoisonedSlotValue();
  const int result = action(0, 0, request, &slot);
  Returned();
  if (result != 0) NoteCallProblem(L"Action returned " + std::to_wstring(result) + L", not 0");
  return TakeReply(slot, L"Action");
}

int Exports::Window(std::uintptr_t handle) const {
  Calling(L"Window");
  int result = 0;
  {
    const CallGuard guard(L"Window");
    result = Result(CallKeepingRegisters(Code(window), {handle}, L"Window"));
  }
  Returned();
  return result;
}

int Exports::OnLoad() const {
  Calling(L"OnLoad");
  int result = 0;
  {
    const CallGuard guard(L"OnLoad");
    result = Result(CallKeepingRegisters(Code(onLoad), {Word(L"")}, L"OnLoad"));
  }
  Returned();
  return result;
}

int Exports::OnUnload() const {
  Calling(L"OnUnload");
  int result = 0;
  {
    const CallGuard guard(L"OnUnload");
    result = Result(CallKeepingRegisters(Code(onUnload), {Word(L"")}, L"OnUnload"));
  }
  Returned();
  return result;
}

CheckedReply ReadReply(BSTR text) {
  packplug::NarrowString narrow = packplug::NarrowFromWide(text);
  CheckedReply reply;
  reply.check = packplug::CheckPackedList(narrow.View());
  reply.items = packplug::UnpackList(std::move(narrow));
  return reply;
}

std::wstring Malformed(const std::wstring& what, BSTR text,
                       const packplug::PackedListCheck& check) {
  if (text == nullptr) return what + L" is null, not a packed list";
  return what + L" is not a well-formed packed list: at byte " + std::to_wstring(check.offset) +
         L", " + FromUtf8(check.problem);
}

}  // namespace plughost
