// A Windows handle with an owner; null and INVALID_HANDLE_VALUE own nothing.
#pragma once

#include <windows.h>

#include <memory>

namespace plughost {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace plughost
