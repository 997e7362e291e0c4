// The host's window: a real top-level window (never shown; message-only where
// there is no display) that plughost
// makes, owns and pumps, whose handle is what `Window` is given. It belongs
// to the thread that makes it, which must be the thread that calls the
// plugin, as a host's window belongs to its user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>

namespace plughost {

class OwnedWindow {
 public:
  OwnedWindow();  // when it cannot be made, Handle() is null
  // Destroys it with plughost's own procedure back in place, so that a
  // procedure of an unloaded plugin's is not called for its last messages.
  ~OwnedWindow();
  OwnedWindow(const OwnedWindow&) = delete;
  OwnedWindow& operator=(const OwnedWindow&) = delete;

  HWND Handle() const { return window_; }
  // The handle as Exports::Window takes it.
  std::uintptr_t Value() const { return reinterpret_cast<std::uintptr_t>(window_); }
  // The procedure its messages go to now: plughost's unless something
  // subclassed it.
  WNDPROC Procedure() const;
  bool HasOwnProcedure() const;
  // Dispatches the messages waiting for this thread's windows and timers.
  void Pump() const;
  // Sends it a message a host's window gets every moment (WM_NULL) and one
  // it gets at times (WM_SETTINGCHANGE), through whatever procedure it has.
  void Ping() const;

 private:
  HWND window_ = nullptr;
};

}  // namespace plughost
