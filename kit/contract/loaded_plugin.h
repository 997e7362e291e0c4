// The plugin DLL loaded by name, as a host loads it, for the life of a test.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "plugin/identity.h"
#include "plugin/plugin_abi.h"
#include "tools/host/bstr_slot.h"
#include "tools/host/owned.h"
#include "tools/host/plugin_exports.h"

namespace packplug {

// The plugin's DLL loaded for a test; plughost's loading is LoadAttempt.
class PluginDll : public testing::Test {
 protected:
  void SetUp() override {
    module_.reset(LoadLibraryW(L"" PACKPLUG_MODULE_FILE));
    ASSERT_NE(module_, nullptr) << "error " << GetLastError();
  }
  void TearDown() override { module_.reset(); }

  template <exported::Index index>
  typename ExportType<index>::Function Export() const {
    return FindExport<index>(module_.get());
  }
  HMODULE Module() const { return module_.get(); }

 private:
  OwnedModule module_;
};

// The plugin loaded, with its Action export at hand.
class LoadedAction : public PluginDll {
 protected:
  void SetUp() override {
    PluginDll::SetUp();
    const PluginExports exports = PluginExports::Find(Module());
    ASSERT_EQ(exports.Missing(), nullptr);
    action_ = exports.action;
  }

  // Calls Action as a host does, with a slot holding an address no host
  // owns, and takes the reply; a null reply reads as "(null)".
  std::wstring Call(const wchar_t* request) const {
    const OwnedBstr reply =
        FilledSlot([&](BSTR* slot) { EXPECT_EQ(action_(12, 34, request, slot), 0); },
                   reinterpret_cast<BSTR>(static_cast<std::uintptr_t>(0xDEADBEE0)));
    // A host frees the reply by its length prefix: it must count the text,
    // no more (a counted terminator) and no less.
    if (reply) {
      EXPECT_EQ(SysStringLen(reply.get()), std::wcslen(reply.get())) << "the reply's BSTR length";
    }
    return BstrText(reply.get());
  }

  // Call, with a time limit: a request the plugin does not answer within
  // `milliseconds` ends the test program, naming the request, since a hung
  // call cannot be taken back.
  std::wstring CallWithin(const wchar_t* request, DWORD milliseconds) const {
    CallJob job{this, request, {}};
    const OwnedHandle thread(CreateThread(nullptr, 0, &RunCall, &job, 0, nullptr));
    if (thread == nullptr) {
      ADD_FAILURE() << "cannot start a thread: error " << GetLastError();
      return L"(null)";
    }
    if (WaitForSingleObject(thread.get(), milliseconds) != WAIT_OBJECT_0) {
      std::printf("FATAL: Action did not answer within %lu ms a request of %zu characters\n",
                  static_cast<unsigned long>(milliseconds),
                  request == nullptr ? std::size_t{0} : std::wcslen(request));
      std::fflush(stdout);
      ExitProcess(3);
    }
    return job.reply;
  }

  ActionFunction action_ = nullptr;

 private:
  struct CallJob {
    const LoadedAction* test;
    const wchar_t* request;
    std::wstring reply;
  };
  static DWORD WINAPI RunCall(void* context) {
    CallJob& job = *static_cast<CallJob*>(context);
    job.reply = job.test->Call(job.request);
    return 0;
  }
};

}  // namespace packplug
