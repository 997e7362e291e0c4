// At 32 bits the exports are cdecl: the caller removes the arguments, so it
// relies on each export returning with the stack pointer where it was. An
// export built stdcall removes them itself ("ret N") and leaves the host's
// stack pointer N bytes off; the 64-bit twin has one convention and cannot
// show this, so the check runs against the shipped i686 DLL.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "contract/loaded_plugin.h"
#include "tools/host/owned.h"
#include "tools/host/proc_address.h"
#include "tools/host/requests.h"
#include "tools/host/stack_shift.h"

#if defined(__i386__)

namespace packplug {
namespace {

using CallingConvention = PluginDll;

TEST_F(CallingConvention, EachExportLeavesTheStackPointerWhereItWas) {
  BSTR slot = nullptr;
  const std::wstring request = PackedRequest({L"a"});
  for (const ExportCall& call : ExportCallsWith(request.c_str(), &slot)) {
    const auto function = ProcAddress<const void*>(Module(), call.name);
    ASSERT_NE(function, nullptr) << call.name;
    EXPECT_EQ(StackShiftOfCall(function, static_cast<std::uint32_t>(call.arguments.size()),
                               call.arguments.data()),
              0u)
        << call.name << " moved the caller's stack pointer";
    const OwnedBstr reply(std::exchange(slot, nullptr));
  }
}

}  // namespace
}  // namespace packplug

#endif  // defined(__i386__)
