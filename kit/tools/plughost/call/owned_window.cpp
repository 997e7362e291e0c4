/*
 * Makes, pumps, pings and destroys the window that stands in for a host's. The constructor falls
 * back from a top-level window to a message-only one and may end with neither. The methods that
 * send to, query or destroy the window ask IsWindow first, since a plugin given the handle may
 * have destroyed it.
 */
#include "tools/plughost/call/owned_window.h"

namespace plughost {
namespace {

constexpr wchar_t kClassName[] = L"plughost host window";

LRESULT CALLBACK HostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

bool ClassRegistered() {
  // The static keeps the first result: the class is registered once, and a failure is not retried.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &HostProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0;
  }();
  return registered;
}

}  // namespace

OwnedWindow::OwnedWindow() {
  if (!ClassRegistered()) return;
  window_ =
      CreateWindowExW(0, kClassName, L"plughost", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Without a display (Wine on a server) only a message-only window can be
  // made: it is subclassed, sent messages and pumped all the same.
  if (window_ == nullptr) {
    window_ = CreateWindowExW(0, kClassName, L"plughost", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  }
}

OwnedWindow::~OwnedWindow() {
  if (window_ == nullptr || !IsWindow(window_)) return;
  if (!HasOwnProcedure()) {
    // Must come before DestroyWindow, which sends WM_DESTROY and WM_NCDESTROY to the current
    // procedure.
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostProcedure));
  }
  DestroyWindow(window_);
}

WNDPROC OwnedWindow::Procedure() const {
  if (window_ == nullptr || !IsWindow(window_)) return nullptr;
  return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window_, GWLP_WNDPROC));
}

bool OwnedWindow::HasOwnProcedure() const { return Procedure() == &HostProcedure; }

void OwnedWindow::Pump() const {
  MSG message{};
  // The null window takes messages for every window of this thread, and thread messages too.
  // PeekMessageW does not wait, so the loop ends once the queue is empty.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void OwnedWindow::Ping() const {
  if (window_ == nullptr || !IsWindow(window_)) return;
  SendMessageW(window_, WM_NULL, 0, 0);
  SendMessageW(window_, WM_SETTINGCHANGE, 0, 0);
}

}  // namespace plughost
