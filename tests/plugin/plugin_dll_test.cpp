// The plugin as a host sees it: loaded by name, called through its exports.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <string>
#include <vector>

#include "plugin/plugin_abi.h"
#include "tests/plugin/loaded_plugin.h"

namespace pellomark {
namespace {

// Ten units of count, seven length fields of ten and 104 units of text (9 + 9 + 10 + 14 + 26 + 9 +
// 27) make 184. A changed item needs its length field changed, and the 184s below too if the total
// differs.
const wchar_t kDescription[] =
    L"0000000007"
    L"0000000009Pellomark"
    L"0000000009Pellomark"
    L"000000001001.00.0000"
    L"0000000014Halvorine Inc."
    L"0000000026Pellomark plugin template."
    L"0000000009000000000"
    L"0000000027000000-000000-000000-000000";

TEST_F(LoadedPlugin, ExportsItsEntryPointsByName) {
  for (const char* name : {"Action", "Info", "OnLoad", "OnUnload", "Window"}) {
    EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
  }
  // One function stands behind both names, so the two addresses must be equal.
  EXPECT_EQ(GetProcAddress(module_, "OnLoad"), GetProcAddress(module_, "OnUnload"));
}

TEST_F(LoadedPlugin, InfoGivesThePackedDescriptionEveryTime) {
  const auto info = Export<InfoFunction>("Info");
  ASSERT_NE(info, nullptr);
  static_assert(sizeof kDescription / sizeof(wchar_t) - 1 == 184, "184 units");
  for (int call = 0; call < 3; ++call) {
    // Whatever the slot held is neither read nor freed.
    BSTR slot = reinterpret_cast<BSTR>(static_cast<std::uintptr_t>(0xDEADBEE0));
    info(&slot);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(SysStringLen(slot), 184u);
    EXPECT_EQ(std::wstring(slot, SysStringLen(slot)), kDescription);
    // A BSTR's length leaves out its terminator, so the zero sits at index 184, just past the
    // text.
    EXPECT_EQ(slot[184], L'\0');
    SysFreeString(slot);
  }
  info(nullptr);  // no slot, no crash
}

TEST_F(LoadedPlugin, NotificationsAndWindowAnswerZero) {
  const auto onLoad = Export<NotificationFunction>("OnLoad");
  const auto onUnload = Export<NotificationFunction>("OnUnload");
  const auto window = Export<WindowFunction>("Window");
  ASSERT_TRUE(onLoad && onUnload && window);
  for (const wchar_t* text : {static_cast<const wchar_t*>(nullptr), L"", L"any text"}) {
    EXPECT_EQ(onLoad(text), 0);
    EXPECT_EQ(onUnload(text), 0);
  }
  // Null, a first handle and a second one all answer zero, so the result does not tell a host
  // whether the handle was kept.
  EXPECT_EQ(window(nullptr), 0);
  EXPECT_EQ(window(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234))), 0);
  EXPECT_EQ(window(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5678))), 0);
}

// The path's 0409 and 04b0 are the language and code page in hexadecimal, and must match the
// Translation pair checked below. The length counts the terminating zero, which is cut off; a name
// that is not there gives "?", so a failed comparison shows it.
std::wstring VersionString(const std::vector<char>& block, const wchar_t* name) {
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) return L"?";
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST_F(LoadedPlugin, CarriesItsVersionResource) {
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(module_, path, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));

  // The pointers VerQueryValueW gives point into block, which has to outlive them.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each half packs two numbers, high word first: 0x00010000 is 1 and 0, and with the low half
  // zero the version is 1.0.0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // One pair of 16-bit words, language then code page; 1200 is 0x04b0.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1200);

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"FileVersion", L"1, 0, 0, 0"},         {L"ProductVersion", L"1, 0, 0, 0"},
      {L"CompanyName", L"Halvorine Inc."},     {L"FileDescription", L"Pellomark Plugin"},
      {L"ProductName", L"Pellomark Plugin"},   {L"InternalName", L"pellomark"},
      {L"OriginalFilename", L"pellomark.dll"},
  };
  for (const auto& [name, value] : strings) EXPECT_EQ(VersionString(block, name), value) << name;
}

}  // namespace
}  // namespace pellomark
