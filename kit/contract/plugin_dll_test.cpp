// The plugin as a host sees it: loaded by name, called through its exports.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "contract/loaded_plugin.h"
#include "plugin/identity.h"
#include "plugin/plugin_abi.h"
#include "text/field_text.h"
#include "tools/host/bstr_slot.h"
#include "tools/host/plugin_exports.h"
#include "tools/host/proc_address.h"

namespace packplug {
namespace {

// Checks the loaded DLL from outside, through its exports and its version resource, against the
// PACKPLUG_ macros of the build. The fixture loads the module before each test and releases it
// afterwards, so the tests share no state and can run in any order. ExpectedDescription builds the
// text that Info must return, while VersionString pulls single strings out of a version block that
// the resource test has already read into memory.
std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

// The packed description as identity.cmake says it, written out here with
// the field helper rather than the plugin's own writer.
std::wstring ExpectedDescription() {
  // The leading field is the item count, fixed here at seven: a change in the number of
  // PACKPLUG_INFO_ITEMS needs this literal changed too.
  std::wstring packed = L"0000000007";
  for (const char* item : {PACKPLUG_INFO_ITEMS}) {
    // The length is counted in narrow characters and the text widened one character at a time, so
    // the two agree for ASCII items; "abc" is counted as 3.
    packed += FieldText<wchar_t>(static_cast<std::uint32_t>(std::strlen(item))) + Wide(item);
  }
  return packed;
}

TEST_F(PluginDll, ExportsItsEntryPointsByName) {
  for (const ExportEntry& entry : kExports) {
    const auto address = ProcAddress<const void*>(Module(), entry.name);
    EXPECT_NE(address, nullptr) << entry.name;
    // A name bound to another's routine is at its address (OnUnload, OnLoad).
    EXPECT_EQ(address, ProcAddress<const void*>(Module(), kExports[entry.routine].name))
        << entry.name;
  }
}

TEST_F(PluginDll, InfoGivesThePackedDescriptionEveryTime) {
  const auto info = Export<exported::Info>();
  ASSERT_NE(info, nullptr);
  const std::wstring expected = ExpectedDescription();
  // Ties the build's size constant to the text itself, one wide character for each narrow byte.
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(PACKPLUG_DESCRIPTION_BYTES));
  for (int call = 0; call < 3; ++call) {
    // Whatever the slot held is neither read nor freed.
    const OwnedBstr slot =
        FilledSlot(info, reinterpret_cast<BSTR>(static_cast<std::uintptr_t>(0xDEADBEE0)));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(BstrText(slot.get()), expected);
    // SysStringLen leaves out the terminator, so this index is the character just past the text.
    EXPECT_EQ(slot.get()[SysStringLen(slot.get())], L'\0');
  }
  info(nullptr);  // no slot, no crash
}

TEST_F(PluginDll, NotificationsAndWindowAnswerZero) {
  const auto onLoad = Export<exported::OnLoad>();
  const auto onUnload = Export<exported::OnUnload>();
  const auto window = Export<exported::Window>();
  // Stops the test here if an export is missing, since the calls below would go through a null
  // pointer.
  ASSERT_TRUE(onLoad && onUnload && window);
  // The cast gives the braced list a single element type; a bare nullptr beside the literals would
  // not compile.
  for (const wchar_t* text : {static_cast<const wchar_t*>(nullptr), L"", L"any text"}) {
    EXPECT_EQ(onLoad(text), 0);
    EXPECT_EQ(onUnload(text), 0);
  }
  EXPECT_EQ(window(nullptr), 0);
  EXPECT_EQ(window(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234))), 0);
  EXPECT_EQ(window(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5678))), 0);
}

std::wstring VersionString(const std::vector<char>& block, const wchar_t* name) {
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  // The length counts the terminator, hence the minus one below; a zero length must leave here, or
  // the subtraction would wrap round.
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) return L"?";
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST_F(PluginDll, CarriesItsVersionResource) {
  wchar_t path[MAX_PATH];
  // Asking the loaded module for its path makes the resource come from the very file under test.
  ASSERT_GT(GetModuleFileNameW(Module(), path, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each half packs two 16-bit numbers, the first one high: 1 and 2 give 0x00010002.
  constexpr DWORD kVersionMS = PACKPLUG_VERSION_MAJOR << 16 | PACKPLUG_VERSION_MINOR;
  constexpr DWORD kVersionLS = PACKPLUG_VERSION_PATCH << 16 | PACKPLUG_VERSION_TWEAK;
  EXPECT_EQ(fixed->dwFileVersionMS, kVersionMS);
  EXPECT_EQ(fixed->dwFileVersionLS, kVersionLS);
  EXPECT_EQ(fixed->dwProductVersionMS, kVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, kVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // The length is in bytes: one language and code page pair is two WORDs, and a second pair would
  // make it 8.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  // 1200 is 0x04B0, the second half of the 040904b0 key that VersionString looks under.
  EXPECT_EQ(translation[1], 1200);

  const std::pair<const wchar_t*, const char*> strings[] = {
      {L"FileVersion", PACKPLUG_RESOURCE_VERSION},
      {L"ProductVersion", PACKPLUG_RESOURCE_VERSION},
      {L"CompanyName", PACKPLUG_MAKER},
      {L"FileDescription", PACKPLUG_PRODUCT},
      {L"ProductName", PACKPLUG_PRODUCT},
      {L"InternalName", PACKPLUG_MODULE},
      {L"OriginalFilename", PACKPLUG_MODULE_FILE},
  };
  for (const auto& [name, value] : strings) {
    EXPECT_EQ(VersionString(block, name), Wide(value)) << name;
  }
}

}  // namespace
}  // namespace packplug
