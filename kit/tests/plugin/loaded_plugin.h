// The plugin DLL loaded by name, as a host loads it, for the life of a test.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <oleauto.h>

#include <cstdint>
#include <cwchar>
#include <string>

#include "plugin/identity.h"
#include "plugin/plugin_abi.h"

namespace packplug {

class LoadedPlugin : public testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(L"" PACKPLUG_MODULE_FILE);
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

// The plugin loaded, with its Action export at hand.
class LoadedAction : public LoadedPlugin {
 protected:
  void SetUp() override {
    LoadedPlugin::SetUp();
    action_ = Export<ActionFunction>("Action");
    ASSERT_NE(action_, nullptr);
  }

  // Calls Action as a host does, with a slot holding an address no host
  // owns, and takes the reply; a null reply reads as "(null)".
  std::wstring Call(const wchar_t* request) const {
    BSTR reply = reinterpret_cast<BSTR>(static_cast<std::uintptr_t>(0xDEADBEE0));
    EXPECT_EQ(action_(12, 34, request, &reply), 0);
    if (reply == nullptr) return L"(null)";
    // A host frees the reply by its length prefix: it must count the text,
    // no more (a counted terminator) and no less.
    EXPECT_EQ(SysStringLen(reply), std::wcslen(reply)) << "the reply's BSTR length";
    std::wstring text(reply, SysStringLen(reply));
    SysFreeString(reply);
    return text;
  }

  ActionFunction action_ = nullptr;
};

}  // namespace packplug
