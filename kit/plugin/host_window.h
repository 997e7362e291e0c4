// The host's window, as the first non-zero Window call gave it.
#pragma once

#include <cstdint>

namespace packplug {

// Keeps the handle if none is kept yet; a later handle never replaces it.
void RecordHostWindow(std::uintptr_t handle);

// The kept handle, or 0.
std::uintptr_t HostWindow();

// Forgets the kept handle, so a test can race for it again.
void ForgetHostWindowForTesting();

}  // namespace packplug
