// A DLL's file read as Windows reads it, without running any of it: the
// headers, and the export, import and resource tables as plughost checks
// them. Every read is checked against the file's size, and addresses in the
// image (RVAs) are found in the file through the section table, so a
// damaged or crafted file gives a reason, never a crash.
//
// The reader is portable (tests feed it images from memory); opening a file
// and the loaded module's headers are Windows's.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/pe_format.h"

#ifdef _WIN32
#include <windows.h>

#include "tools/host/owned.h"
#endif

namespace packplug {

// Why a part of the file cannot be read, in words for a report line.
struct ImageDamaged {
  std::wstring why;
};

// A name from the file, shown as it is where it is printable ASCII: a crafted
// name cannot break a report line.
std::wstring Printable(const std::string& bytes);

// The bytes of an image, wherever they are: PeImage checks every read
// against Size() before it asks for it.
class ImageBytes {
 public:
  virtual ~ImageBytes() = default;
  virtual std::uint64_t Size() const = 0;
  // Exactly `count` bytes at `offset`, which PeImage has found within Size().
  virtual bool ReadAt(std::uint64_t offset, void* bytes, std::uint64_t count) const = 0;
};

// An image held in memory.
class MemoryImageBytes : public ImageBytes {
 public:
  explicit MemoryImageBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, void* bytes, std::uint64_t count) const override {
    if (count != 0) std::memcpy(bytes, bytes_.data() + offset, static_cast<std::size_t>(count));
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

#ifdef _WIN32
// The file opened for reading, shared with whoever else has it open;
// INVALID_HANDLE_VALUE, with GetLastError() set, when it cannot be.
OwnedHandle OpenToRead(const std::wstring& path);
// The opened file's bytes; throws ImageDamaged when its size cannot be read.
std::unique_ptr<const ImageBytes> FileBytes(OwnedHandle file);
#endif

class PeImage {
 public:
  // Reads the DOS and PE file headers; throws ImageDamaged.
  explicit PeImage(std::unique_ptr<const ImageBytes> bytes);

  std::uint16_t Machine() const { return machine_; }
  std::uint16_t Characteristics() const { return characteristics_; }

  // Reads the optional header and the section table, which everything below
  // needs; throws ImageDamaged. Apart from the file headers because a
  // loader asks only what those say, and leaves the rest to Windows.
  void ReadLayout();

  bool Is64() const { return is64_; }
  std::uint64_t ImageBase() const { return imageBase_; }
  std::uint16_t DllCharacteristics() const { return dllCharacteristics_; }
  // All zero when the image has no such directory.
  pe::DataDirectory Directory(std::size_t index) const {
    return index < directories_.size() ? directories_[index] : pe::DataDirectory{};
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
  void ReadOptionalHeader(std::uint16_t declaredSize);
  std::uint64_t Room(std::uint64_t rva, const std::wstring& what) const;
  std::uint64_t Offset(std::uint64_t rva, std::uint64_t count, const std::wstring& what) const;

  std::unique_ptr<const ImageBytes> bytes_;
  std::uint64_t size_ = 0;
  std::uint16_t machine_ = 0;
  std::uint16_t characteristics_ = 0;
  std::uint64_t optionalOffset_ = 0;
  std::uint16_t optionalSize_ = 0;
  std::uint16_t sectionCount_ = 0;
  bool is64_ = false;
  std::uint64_t imageBase_ = 0;
  std::uint16_t dllCharacteristics_ = 0;
  std::uint64_t sizeOfHeaders_ = 0;
  std::vector<pe::DataDirectory> directories_;
  std::vector<pe::SectionHeader> sections_;
};

// The tables below need ReadLayout() done, and throw ImageDamaged.

struct ImageExport {
  std::string name;  // empty for an export by ordinal only
  std::uint64_t ordinal = 0;
  std::uint32_t address = 0;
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

#ifdef _WIN32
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
#endif

}  // namespace packplug
