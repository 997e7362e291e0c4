// A version resource (VS_VERSIONINFO) read from its raw block, as
// ReadVersionBlock (pe_image.h) gives it: its fixed file information and its
// FileVersion text, and its strings and translation for whoever wants them. Every read is checked
// against the block's size; a damaged block throws ImageDamaged with the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace packplug {

// VS_FIXEDFILEINFO, as the block holds it.
struct FixedFileInfo {
  std::uint32_t signature;  // kFixedFileInfoSignature when it is one
  std::uint32_t structVersion;
  std::uint32_t fileVersionMS;
  std::uint32_t fileVersionLS;
  std::uint32_t productVersionMS;
  std::uint32_t productVersionLS;
  std::uint32_t fileFlagsMask;
  std::uint32_t fileFlags;
  std::uint32_t fileOS;
  std::uint32_t fileType;
  std::uint32_t fileSubtype;
  std::uint32_t fileDateMS;
  std::uint32_t fileDateLS;
};
static_assert(sizeof(FixedFileInfo) == 52);
inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

struct VersionString {
  std::wstring table;  // the string table's name: language and code page, "040904b0"
  std::wstring name;
  std::wstring value;
};

struct VersionResource {
  std::optional<FixedFileInfo> fixed;
  std::optional<std::wstring> fileVersion;  // StringFileInfo's first FileVersion
  std::vector<VersionString> strings;       // every table's, in the block's order
  std::vector<std::uint16_t> translation;   // VarFileInfo's Translation words
  // The first table's value named `name`, or nothing.
  std::optional<std::wstring> String(const std::wstring& name) const;
};

// Throws ImageDamaged.
VersionResource ReadVersionResource(const std::vector<std::uint8_t>& block);

// The fixed information's file version as four numbers.
std::vector<std::uint32_t> FileVersionNumbers(const FixedFileInfo& fixed);

// The numbers in a version's text: "01.00.0000" or "1, 0, 0, 0". Nothing when
// a number would not fit a version's 16 bits.
std::optional<std::vector<std::uint32_t>> VersionNumbers(const std::wstring& text);

}  // namespace packplug
