// A DLL's file read as Windows reads it, without running any of it: the
// headers, and the export, import and resource tables as plughost checks
// them. Every read is checked against the file's size, and addresses in the
// image (RVAs) are found in the file through the section table, so a
// damaged or crafted file gives a reason, never a crash.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/owned.h"

namespace packplug {

// Why a part of the file cannot be read, in words for a report line.
struct ImageDamaged {
  std::wstring why;
};

// The file opened for reading, shared with whoever else has it open;
// INVALID_HANDLE_VALUE, with GetLastError() set, when it cannot be.
OwnedHandle OpenToRead(const std::wstring& path);

class PeImage {
 public:
  // Reads the DOS and PE file headers; throws ImageDamaged.
  explicit PeImage(OwnedHandle file);

  WORD Machine() const { return machine_; }
  WORD Characteristics() const { return characteristics_; }

  // Reads the optional header and the section table, which everything below
  // needs; throws ImageDamaged. Apart from the file headers because a
  // loader asks only what those say, and leaves the rest to Windows.
  void ReadLayout();

  bool Is64() const { return is64_; }
  std::uint64_t ImageBase() const { return imageBase_; }
  WORD DllCharacteristics() const { return dllCharacteristics_; }
  // All zero when the image has no such directory.
  IMAGE_DATA_DIRECTORY Directory(std::size_t index) const {
    return index < directories_.size() ? directories_[index] : IMAGE_DATA_DIRECTORY{};
  }

  // Reads at `rva`, naming `what` in the reason when it cannot.
  template <typename T>
  T At(std::uint64_t rva, const std::wstring& what) const {
    const std::vector<std::uint8_t> bytes = Bytes(rva, sizeof(T), what);
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }
  // `count` little-endian values of type T, such as a table of RVAs.
  template <typename T>
  std::vector<T> Array(std::uint64_t rva, std::uint64_t count, const std::wstring& what) const {
    if (count == 0) return {};
    const std::vector<std::uint8_t> bytes = Bytes(rva, count * sizeof(T), what);
    std::vector<T> values(static_cast<std::size_t>(count));
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
  }
  std::vector<std::uint8_t> Bytes(std::uint64_t rva, std::uint64_t count,
                                  const std::wstring& what) const;
  // The zero-terminated name at `rva`.
  std::string Name(std::uint64_t rva, const std::wstring& what) const;

 private:
  bool ReadAt(std::uint64_t offset, void* bytes, std::uint64_t count) const;
  template <typename T>
  void Read(std::uint64_t offset, T& value, const wchar_t* what) const;
  template <typename Optional>
  void ReadOptionalHeader(WORD declaredSize);
  std::uint64_t Room(std::uint64_t rva, const std::wstring& what) const;
  std::uint64_t Offset(std::uint64_t rva, std::uint64_t count, const std::wstring& what) const;

  OwnedHandle file_;
  std::uint64_t size_ = 0;
  WORD machine_ = 0;
  WORD characteristics_ = 0;
  std::uint64_t optionalOffset_ = 0;
  WORD optionalSize_ = 0;
  WORD sectionCount_ = 0;
  bool is64_ = false;
  std::uint64_t imageBase_ = 0;
  WORD dllCharacteristics_ = 0;
  std::uint64_t sizeOfHeaders_ = 0;
  std::vector<IMAGE_DATA_DIRECTORY> directories_;
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

// The tables below need ReadLayout() done, and throw ImageDamaged.

struct ImageExport {
  std::string name;  // empty for an export by ordinal only
  std::uint64_t ordinal = 0;
  DWORD address = 0;
};
// Named exports in the name table's order, then those by ordinal only.
std::vector<ImageExport> ReadExports(const PeImage& image);

struct ImageImport {
  std::string dll;
  bool delayed = false;
  std::vector<std::string> functions;  // imported by name; ordinals are not listed
};
// The import table's DLLs, then the delay-load table's.
std::vector<ImageImport> ReadImports(const PeImage& image);

// The raw VS_VERSIONINFO block, or nothing when the image has none.
std::optional<std::vector<std::uint8_t>> ReadVersionBlock(const PeImage& image);

// A module this process has loaded, as the loader mapped it: its NT headers
// (which the loader has checked), and where its image lies.
inline const IMAGE_NT_HEADERS& LoadedHeaders(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  return *reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
}
struct LoadedRange {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;  // one past its last byte
};
inline LoadedRange LoadedImageRange(HMODULE module) {
  const auto start = reinterpret_cast<std::uintptr_t>(module);
  return {start, start + LoadedHeaders(module).OptionalHeader.SizeOfImage};
}

}  // namespace packplug
