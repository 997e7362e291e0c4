#include "text/host_text.h"

#include <atomic>
#include <climits>

#include "text/text_platform.h"

namespace pellomark {
namespace {

UINT InstallConversionCodePage();

// Starts as the installer, which replaces itself with the chosen routine.
std::atomic<CodePageRoutine> g_conversionCodePage{&InstallConversionCodePage};

UINT InstallConversionCodePage() {
  // Two threads may both get here; both install a routine that answers alike.
  const CodePageRoutine chosen = ChooseCodePageRoutine();
  g_conversionCodePage.exchange(chosen);
  return chosen();
}

}  // namespace

UINT ThreadAnsiCodePage() { return CP_THREAD_ACP; }

UINT LocaleAnsiCodePage() {
  const TextPlatform& platform = CurrentTextPlatform();
  char answer[7] = {};
  if (platform.getLocaleInfoA(platform.getThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, answer,
                              sizeof answer) != 0 &&
      answer[0] != '\0') {
    UINT codePage = 0;
    for (const char* digit = answer; *digit != '\0'; ++digit) {
      codePage = codePage * 10u + static_cast<unsigned char>(*digit) - UINT{'0'};
    }
    if (codePage != 0) return codePage;
  }
  return platform.getACP();
}

CodePageRoutine ChooseCodePageRoutine() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;  // 148 bytes
  const bool modernNt = CurrentTextPlatform().getVersionExA(&version) &&
                        version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
                        version.dwMajorVersion >= 5;
  return modernNt ? &ThreadAnsiCodePage : &LocaleAnsiCodePage;
}

UINT ConversionCodePage() { return g_conversionCodePage.load()(); }

NarrowString NarrowFromWide(const wchar_t* hostText) {
  const UINT codePage = ConversionCodePage();
  if (hostText == nullptr) return NarrowString();
  // The conversion's own length query sizes the buffer: a character may need
  // more than two bytes (three for U+20AC in UTF-8).
  const TextPlatform& platform = CurrentTextPlatform();
  const int needed =
      platform.wideCharToMultiByte(codePage, 0, hostText, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return NarrowString();
  ByteBuffer buffer(static_cast<std::size_t>(needed));
  if (buffer.data() == nullptr) return NarrowString::Failed();
  const int written = platform.wideCharToMultiByte(codePage, 0, hostText, -1, buffer.data(), needed,
                                                   nullptr, nullptr);
  if (written <= 0) return NarrowString();
  return NarrowString::Adopt(std::move(buffer), static_cast<std::size_t>(written - 1), true);
}

BSTR ToHostString(const NarrowString& text) {
  if (text.AllocationFailed()) return nullptr;
  const ByteView bytes = text.View();
  if (bytes.size > INT_MAX) return nullptr;
  const TextPlatform& platform = CurrentTextPlatform();
  const int length = static_cast<int>(bytes.size);
  // The conversion answers 0 for an empty input, which makes an empty BSTR.
  const int units =
      length == 0 ? 0 : platform.multiByteToWideChar(CP_ACP, 0, bytes.data, length, nullptr, 0);
  BSTR host = platform.sysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (host != nullptr && units > 0) {
    platform.multiByteToWideChar(CP_ACP, 0, bytes.data, length, host, units);
  }
  return host;
}

}  // namespace pellomark
