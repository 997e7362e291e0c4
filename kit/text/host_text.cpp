#include "text/host_text.h"

#include <climits>
#include <cwchar>

#include "text/byte_buffer.h"
#include "text/computed_once.h"
#include "text/lead_bytes.h"
#include "text/packed_list.h"
#include "text/text_platform.h"

namespace packplug {
namespace {

// Chosen at the first conversion; the choice depends only on the system.
ComputedOnce<CodePageRoutine> g_conversionCodePage;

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

UINT ConversionCodePage() { return g_conversionCodePage.Get(&ChooseCodePageRoutine)(); }

void ForgetConversionCodePageForTesting() { g_conversionCodePage.ForgetForTesting(); }

NarrowString NarrowFromWide(const wchar_t* hostText) {
  const UINT codePage = ConversionCodePage();
  if (hostText == nullptr) return NarrowString();
  const TextPlatform& platform = CurrentTextPlatform();
  auto convert = [&](char* bytes, int capacity) {
    return platform.wideCharToMultiByte(codePage, 0, hostText, -1, bytes, capacity, nullptr,
                                        nullptr);
  };
  // One byte a unit is enough for most text, and converting straight into a
  // buffer of that size takes one pass. Text that needs more (two bytes for a
  // double-byte character, three for U+20AC in UTF-8) is measured by the
  // conversion's own length query and converted again.
  const std::size_t units = std::wcslen(hostText);
  if (units >= INT_MAX) return NarrowString();
  ByteBuffer buffer(units + 1);
  if (buffer.data() == nullptr) return NarrowString::Failed();
  int written = convert(buffer.data(), static_cast<int>(units + 1));
  if (written <= 0) {
    const int needed = convert(nullptr, 0);
    if (needed <= 0) return NarrowString();
    buffer = ByteBuffer(static_cast<std::size_t>(needed));
    if (buffer.data() == nullptr) return NarrowString::Failed();
    written = convert(buffer.data(), needed);
    if (written <= 0) return NarrowString();
  }
  // The multibyte-aware copy's trim, done in place. The text converted ends
  // at its first zero unit, so no zero byte comes before the terminator.
  const std::size_t length =
      MultibyteAwareLength(buffer.data(), static_cast<std::size_t>(written - 1));
  return NarrowString::Adopt(std::move(buffer), length, false);
}

BSTR ToHostString(const NarrowString& text) {
  if (text.AllocationFailed()) return nullptr;
  return ToHostString(text.View());
}

BSTR ToHostString(ByteView bytes) {
  if (bytes.size > INT_MAX) return nullptr;
  const TextPlatform& platform = CurrentTextPlatform();
  const int length = static_cast<int>(bytes.size);
  // The conversion answers 0 for an empty input, which makes an empty BSTR.
  // In a single-byte code page every byte makes one unit, so the length
  // query, a pass over the text, can be skipped without changing the answer.
  int units = 0;
  if (length != 0) {
    units = CurrentLeadBytes().SingleByte()
                ? length
                : platform.multiByteToWideChar(CP_ACP, 0, bytes.data, length, nullptr, 0);
  }
  BSTR host = platform.sysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (host != nullptr && units > 0) {
    platform.multiByteToWideChar(CP_ACP, 0, bytes.data, length, host, units);
  }
  return host;
}

BSTR PackedHostString(const ByteView* items, std::size_t count) {
  if (!CurrentLeadBytes().SingleByte()) return ToHostString(PackList(items, count));
  std::size_t units = 0;
  if (!VisitPackedList(items, count, [&units](ByteView piece) { units += piece.size; }) ||
      units > INT_MAX) {
    return nullptr;
  }
  const TextPlatform& platform = CurrentTextPlatform();
  BSTR host = platform.sysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (host == nullptr) return nullptr;
  OLECHAR* out = host;
  VisitPackedList(items, count, [&platform, &out](ByteView piece) {
    const int length = static_cast<int>(piece.size);
    if (length != 0) platform.multiByteToWideChar(CP_ACP, 0, piece.data, length, out, length);
    out += length;
  });
  return host;
}

}  // namespace packplug
