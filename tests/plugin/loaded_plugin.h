// The plugin DLL loaded by name, as a host loads it, for the life of a test.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include "plugin/identity.h"

namespace pellomark {

class LoadedPlugin : public testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(L"" PELLOMARK_MODULE_FILE);
    ASSERT_NE(module_, nullptr) << "error " << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  template <typename Function>
  Function Export(const char* name) const {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

  HMODULE module_ = nullptr;
};

}  // namespace pellomark
