#include "tools/host/version_resource.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "tools/host/pe_image.h"

namespace packplug {
namespace {

// One entry of the version block: a length, a name, a value and entries
// within it, each starting on a four-byte boundary.
struct VersionEntry {
  std::wstring key;
  bool text = false;
  std::size_t value = 0;  // offsets into the block
  std::size_t valueBytes = 0;
  std::size_t children = 0;
  std::size_t end = 0;
};

std::size_t Aligned(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

std::uint16_t WordAt(const std::vector<std::uint8_t>& block, std::size_t offset) {
  return static_cast<std::uint16_t>(block[offset] | block[offset + 1] << 8);
}

// The entry at `at`, which must end by `limit`; nothing for the zeros that
// may pad the space after the last entry.
std::optional<VersionEntry> ReadVersionEntry(const std::vector<std::uint8_t>& block, std::size_t at,
                                             std::size_t limit) {
  constexpr std::size_t kHeader = 6;
  if (limit < at || limit - at < kHeader) return std::nullopt;
  const std::uint16_t length = WordAt(block, at);
  if (length == 0) return std::nullopt;
  if (length < kHeader || length > limit - at) {
    throw ImageDamaged{L"an entry's length runs past what holds it"};
  }
  VersionEntry entry;
  entry.end = at + length;
  const std::uint16_t valueLength = WordAt(block, at + 2);
  entry.text = WordAt(block, at + 4) == 1;
  std::size_t next = at + kHeader;
  for (;;) {
    if (entry.end - next < 2) throw ImageDamaged{L"an entry's name has no end"};
    const std::uint16_t c = WordAt(block, next);
    next += 2;
    if (c == 0) break;
    entry.key += static_cast<wchar_t>(c);
  }
  entry.value = std::min(Aligned(next), entry.end);
  // A text value's length counts characters, a binary one's bytes.
  entry.valueBytes =
      std::min<std::size_t>(entry.text ? valueLength * 2u : valueLength, entry.end - entry.value);
  entry.children = std::min(Aligned(entry.value + entry.valueBytes), entry.end);
  return entry;
}

std::vector<VersionEntry> Children(const std::vector<std::uint8_t>& block,
                                   const VersionEntry& parent) {
  std::vector<VersionEntry> children;
  for (std::size_t at = parent.children; at < parent.end;) {
    const std::optional<VersionEntry> child = ReadVersionEntry(block, at, parent.end);
    if (!child) break;
    at = Aligned(child->end);
    children.push_back(*child);
  }
  return children;
}

}  // namespace

VersionResource ReadVersionResource(const std::vector<std::uint8_t>& block) {
  const std::optional<VersionEntry> root = ReadVersionEntry(block, 0, block.size());
  if (!root || root->key != L"VS_VERSION_INFO") {
    throw ImageDamaged{L"it does not begin with VS_VERSION_INFO"};
  }
  VersionResource resource;
  FixedFileInfo fixed{};
  if (root->valueBytes >= sizeof fixed) {
    std::memcpy(&fixed, block.data() + root->value, sizeof fixed);
    if (fixed.signature == kFixedFileInfoSignature) resource.fixed = fixed;
  }
  for (const VersionEntry& info : Children(block, *root)) {
    if (info.key == L"VarFileInfo") {
      for (const VersionEntry& variable : Children(block, info)) {
        if (variable.key != L"Translation" || !resource.translation.empty()) continue;
        for (std::size_t at = variable.value; at + 1 < variable.value + variable.valueBytes;
             at += 2) {
          resource.translation.push_back(WordAt(block, at));
        }
      }
    }
    if (info.key != L"StringFileInfo") continue;
    for (const VersionEntry& table : Children(block, info)) {
      for (const VersionEntry& string : Children(block, table)) {
        std::wstring text;
        for (std::size_t at = string.value; at + 1 < string.value + string.valueBytes; at += 2) {
          const std::uint16_t c = WordAt(block, at);
          if (c == 0) break;
          text += static_cast<wchar_t>(c);
        }
        resource.strings.push_back({table.key, string.key, text});
        if (string.key == L"FileVersion" && !resource.fileVersion) resource.fileVersion = text;
      }
    }
  }
  return resource;
}

std::optional<std::wstring> VersionResource::String(const std::wstring& name) const {
  for (const VersionString& string : strings) {
    if (string.table != strings.front().table) break;
    if (string.name == name) return string.value;
  }
  return std::nullopt;
}

std::vector<std::uint32_t> FileVersionNumbers(const FixedFileInfo& fixed) {
  return {fixed.fileVersionMS >> 16, fixed.fileVersionMS & 0xFFFF, fixed.fileVersionLS >> 16,
          fixed.fileVersionLS & 0xFFFF};
}

std::optional<std::vector<std::uint32_t>> VersionNumbers(const std::wstring& text) {
  std::vector<std::uint32_t> numbers;
  bool inNumber = false;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') {
      inNumber = false;
      continue;
    }
    if (!inNumber) numbers.push_back(0);
    inNumber = true;
    numbers.back() = numbers.back() * 10 + static_cast<std::uint32_t>(c - L'0');
    if (numbers.back() > 0xFFFF) return std::nullopt;
  }
  return numbers;
}

}  // namespace packplug
