#include "tools/host/pe_image.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "tools/host/hex.h"

namespace packplug {
namespace {

// The section data, as the loader maps it: a section's bytes in the file
// beyond its size in memory are not mapped.
std::uint64_t Mapped(const pe::SectionHeader& section) {
  const std::uint32_t inMemory = section.VirtualSize;
  return inMemory == 0 ? section.SizeOfRawData : std::min(inMemory, section.SizeOfRawData);
}

}  // namespace

std::wstring Printable(const std::string& bytes) {
  std::wstring text;
  for (const char byte : bytes) {
    // Bytes from 0x80 up become '?' whether char is signed or not: as negative numbers they fail
    // the first test, as large ones the second. One character comes out for each byte, so the
    // length is kept.
    text += byte >= 0x20 && byte < 0x7F ? static_cast<wchar_t>(byte) : L'?';
  }
  return text;
}

PeImage::PeImage(std::unique_ptr<const ImageBytes> bytes) : bytes_(std::move(bytes)) {
  size_ = bytes_->Size();
  pe::DosHeader dos{};
  if (!ReadAt(0, &dos, sizeof dos) || dos.magic != pe::kDosSignature) {
    throw ImageDamaged{L"not a Windows program file"};
  }
  if (dos.peOffset < 0) throw ImageDamaged{L"its PE header offset is negative"};
  const auto peOffset = static_cast<std::uint64_t>(dos.peOffset);
  std::uint32_t signature = 0;
  if (!ReadAt(peOffset, &signature, sizeof signature) || signature != pe::kNtSignature) {
    throw ImageDamaged{L"no PE header where its DOS header points"};
  }
  pe::FileHeader fileHeader{};
  Read(peOffset + sizeof signature, fileHeader, L"its PE header");
  machine_ = fileHeader.Machine;
  characteristics_ = fileHeader.Characteristics;
  optionalOffset_ = peOffset + sizeof signature + sizeof fileHeader;
  optionalSize_ = fileHeader.SizeOfOptionalHeader;
  sectionCount_ = fileHeader.NumberOfSections;
}

void PeImage::ReadLayout() {
  std::uint16_t magic = 0;
  Read(optionalOffset_, magic, L"its optional header");
  if (magic == pe::kOptional64Magic) {
    ReadOptionalHeader<pe::OptionalHeader64>(optionalSize_);
    is64_ = true;
  } else if (magic == pe::kOptional32Magic) {
    ReadOptionalHeader<pe::OptionalHeader32>(optionalSize_);
  } else {
    throw ImageDamaged{L"its optional header is neither PE32 nor PE32+ (magic " + Hex(magic) +
                       L")"};
  }
  sections_.resize(sectionCount_);
  if (!sections_.empty() && !ReadAt(optionalOffset_ + optionalSize_, sections_.data(),
                                    sections_.size() * sizeof(pe::SectionHeader))) {
    throw ImageDamaged{L"its section table runs past the end of the file"};
  }
}

template <typename Optional>
void PeImage::ReadOptionalHeader(std::uint16_t declaredSize) {
  constexpr std::size_t kDirectories = offsetof(Optional, DataDirectories);
  if (declaredSize < kDirectories) {
    throw ImageDamaged{L"its optional header is too short (" + std::to_wstring(declaredSize) +
                       L" bytes)"};
  }
  Optional header{};
  if (!ReadAt(optionalOffset_, &header, std::min<std::uint64_t>(declaredSize, sizeof header))) {
    throw ImageDamaged{L"its optional header runs past the end of the file"};
  }
  imageBase_ = header.ImageBase;
  dllCharacteristics_ = header.DllCharacteristics;
  sizeOfHeaders_ = header.SizeOfHeaders;
  const std::size_t count =
      std::min<std::size_t>({header.NumberOfRvaAndSizes, pe::kDirectoryCount,
                             (declaredSize - kDirectories) / sizeof(pe::DataDirectory)});
  directories_.assign(header.DataDirectories, header.DataDirectories + count);
}

std::vector<std::uint8_t> PeImage::Bytes(std::uint64_t rva, std::uint64_t count,
                                         const std::wstring& what) const {
  const std::uint64_t offset = Offset(rva, count, what);
  // Checked before anything is allocated, so no count can exhaust memory.
  if (offset > size_ || size_ - offset < count) {
    throw ImageDamaged{what + L" runs past the end of the file"};
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  if (!ReadAt(offset, bytes.data(), count)) throw ImageDamaged{what + L" cannot be read"};
  return bytes;
}

std::string PeImage::Name(std::uint64_t rva, const std::wstring& what) const {
  constexpr std::uint64_t kLongest = 4096;
  const std::uint64_t room = Room(rva, what);
  // Asking for no more than the room left lets a short name near the end of its section be read.
  // The ending zero must fall within these bytes, so the longest name accepted has 4095
  // characters.
  const std::vector<std::uint8_t> bytes = Bytes(rva, std::min(room, kLongest), what);
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  if (end == bytes.end()) {
    // With more room than the limit, it was the limit that cut the search short; otherwise the
    // section or headers ran out first.
    throw ImageDamaged{what + (room > kLongest ? L" is longer than 4096 bytes" : L" has no end")};
  }
  return std::string(bytes.begin(), end);
}

// Exactly `count` bytes at `offset`; false when they are not all in the file.
bool PeImage::ReadAt(std::uint64_t offset, void* bytes, std::uint64_t count) const {
  if (offset > size_ || size_ - offset < count || count > 0xFFFFFFFFu) return false;
  return bytes_->ReadAt(offset, bytes, count);
}

template <typename T>
void PeImage::Read(std::uint64_t offset, T& value, const wchar_t* what) const {
  if (!ReadAt(offset, &value, sizeof value)) {
    throw ImageDamaged{std::wstring(what) + L" runs past the end of the file"};
  }
}

// Bytes of the file from `rva` to the end of what holds it.
std::uint64_t PeImage::Room(std::uint64_t rva, const std::wstring& what) const {
  for (const pe::SectionHeader& section : sections_) {
    const std::uint64_t start = section.VirtualAddress;
    if (rva >= start && rva - start < Mapped(section)) return Mapped(section) - (rva - start);
  }
  if (rva < sizeOfHeaders_) return sizeOfHeaders_ - rva;
  throw ImageDamaged{what + L" lies outside the file's sections"};
}

std::uint64_t PeImage::Offset(std::uint64_t rva, std::uint64_t count,
                              const std::wstring& what) const {
  for (const pe::SectionHeader& section : sections_) {
    const std::uint64_t start = section.VirtualAddress;
    if (rva >= start && rva - start < Mapped(section)) {
      if (Mapped(section) - (rva - start) < count) {
        throw ImageDamaged{what + L" runs past the end of its section"};
      }
      return section.PointerToRawData + (rva - start);
    }
  }
  // The headers are mapped too, at the start of the image.
  if (rva < sizeOfHeaders_ && sizeOfHeaders_ - rva >= count) return rva;
  throw ImageDamaged{what + L" lies outside the file's sections"};
}

// The export table.

namespace {
// Ordinals are 16-bit numbers, so no valid table holds more.
constexpr std::uint32_t kMostExports = 0x10000;
}  // namespace

std::vector<ImageExport> ReadExports(const PeImage& image) {
  const pe::DataDirectory where = image.Directory(pe::kExportDirectory);
  if (where.VirtualAddress == 0) return {};
  const auto directory =
      image.At<pe::ExportDirectory>(where.VirtualAddress, L"the export directory");
  if (directory.NumberOfFunctions > kMostExports || directory.NumberOfNames > kMostExports) {
    throw ImageDamaged{
        L"it claims " +
        std::to_wstring(std::max(directory.NumberOfFunctions, directory.NumberOfNames)) +
        L" exports, more than ordinals can number"};
  }
  const auto addresses = image.Array<std::uint32_t>(
      directory.AddressOfFunctions, directory.NumberOfFunctions, L"the export address table");
  const auto names = image.Array<std::uint32_t>(directory.AddressOfNames, directory.NumberOfNames,
                                                L"the export name table");
  const auto indexes = image.Array<std::uint16_t>(
      directory.AddressOfNameOrdinals, directory.NumberOfNames, L"the export ordinal table");
  std::vector<ImageExport> exports;
  std::vector<bool> named(addresses.size());
  for (std::size_t at = 0; at < names.size(); ++at) {
    ImageExport entry;
    entry.name = image.Name(names[at], L"an export's name");
    const std::uint16_t index = indexes[at];
    if (index >= addresses.size()) {
      throw ImageDamaged{L"the export " + Printable(entry.name) +
                         L" points past the export address table"};
    }
    named[index] = true;
    entry.ordinal = std::uint64_t{directory.Base} + index;
    entry.address = addresses[index];
    exports.push_back(std::move(entry));
  }
  for (std::size_t index = 0; index < addresses.size(); ++index) {
    if (!named[index] && addresses[index] != 0) {
      exports.push_back(ImageExport{"", std::uint64_t{directory.Base} + index, addresses[index]});
    }
  }
  return exports;
}

// The import tables.

namespace {

// No real image imports from anywhere near this many DLLs, or this many
// functions from one; a table without an end stops here rather than running
// on through its section.
constexpr std::uint64_t kMostImports = 4096;
constexpr std::uint64_t kMostFunctions = 0x10000;

// The names in an import name table at `table`: a zero-ended run of words
// of the image's width, each an ordinal (top bit set) or the RVA of a hint
// and a name. `toRva` turns what the table holds into RVAs.
template <typename Word, typename ToRva>
std::vector<std::string> ReadNameTable(const PeImage& image, std::uint64_t table, ToRva toRva) {
  constexpr Word kByOrdinal = Word{1} << (sizeof(Word) * 8 - 1);
  std::vector<std::string> functions;
  for (std::uint64_t at = 0;; ++at) {
    if (at == kMostFunctions) throw ImageDamaged{L"an import name table has no end"};
    const auto entry = image.At<Word>(table + at * sizeof(Word), L"an import name table");
    if (entry == 0) break;
    if ((entry & kByOrdinal) != 0) continue;
    // Past the two bytes of the hint.
    functions.push_back(image.Name(toRva(entry & 0x7FFFFFFF) + sizeof(std::uint16_t),
                                   L"an imported function's name"));
  }
  return functions;
}

template <typename ToRva>
std::vector<std::string> ReadFunctions(const PeImage& image, std::uint64_t table, ToRva toRva) {
  if (table == 0) return {};
  // The entry width follows the image's format, so ReadLayout must have run.
  return image.Is64() ? ReadNameTable<std::uint64_t>(image, table, toRva)
                      : ReadNameTable<std::uint32_t>(image, table, toRva);
}

}  // namespace

std::vector<ImageImport> ReadImports(const PeImage& image) {
  std::vector<ImageImport> imports;
  const auto asRva = [](std::uint64_t rva) { return rva; };
  const pe::DataDirectory direct = image.Directory(pe::kImportDirectory);
  for (std::uint64_t at = 0; direct.VirtualAddress != 0; ++at) {
    if (at == kMostImports) throw ImageDamaged{L"the import table has no end"};
    const auto descriptor = image.At<pe::ImportDescriptor>(
        direct.VirtualAddress + at * sizeof(pe::ImportDescriptor), L"the import table");
    if (descriptor.Name == 0) break;
    ImageImport import{image.Name(descriptor.Name, L"an imported DLL's name"), false, {}};
    // Without the name table, the address table holds the same until bound.
    const std::uint32_t names =
        descriptor.OriginalFirstThunk != 0 ? descriptor.OriginalFirstThunk : descriptor.FirstThunk;
    import.functions = ReadFunctions(image, names, asRva);
    imports.push_back(std::move(import));
  }
  const pe::DataDirectory delayed = image.Directory(pe::kDelayImportDirectory);
  for (std::uint64_t at = 0; delayed.VirtualAddress != 0; ++at) {
    if (at == kMostImports) throw ImageDamaged{L"the delay-load table has no end"};
    const auto descriptor = image.At<pe::DelayLoadDescriptor>(
        delayed.VirtualAddress + at * sizeof(pe::DelayLoadDescriptor), L"the delay-load table");
    if (descriptor.DllNameRVA == 0) break;
    // The oldest form holds addresses, not RVAs.
    const bool addresses = (descriptor.Attributes & 1) == 0;
    const auto toRva = [&image, addresses](std::uint64_t value) {
      if (!addresses) return value;
      if (value < image.ImageBase()) {
        throw ImageDamaged{L"a delay-loaded DLL's table lies below the image"};
      }
      return value - image.ImageBase();
    };
    std::uint64_t name = descriptor.DllNameRVA;
    if (addresses) {
      if (name < image.ImageBase()) {
        throw ImageDamaged{L"a delay-loaded DLL's name lies below the image"};
      }
      name -= image.ImageBase();
    }
    ImageImport import{image.Name(name, L"a delay-loaded DLL's name"), true, {}};
    if (descriptor.ImportNameTableRVA != 0) {
      import.functions = ReadFunctions(image, toRva(descriptor.ImportNameTableRVA), toRva);
    }
    imports.push_back(std::move(import));
  }
  return imports;
}

// The version resource.

namespace {
constexpr std::uint32_t kVersionType = 16;  // RT_VERSION, as a resource directory holds it
}  // namespace

std::optional<std::vector<std::uint8_t>> ReadVersionBlock(const PeImage& image) {
  const pe::DataDirectory where = image.Directory(pe::kResourceDirectory);
  if (where.VirtualAddress == 0) return std::nullopt;
  const std::uint64_t root = where.VirtualAddress;
  // Three levels of directories (type, name, language) whose entries' offsets
  // count from the root; the version type's first name and language will do.
  constexpr std::uint32_t kSubdirectory = 0x80000000;
  std::uint64_t offset = 0;
  for (int level = 0; level < 3; ++level) {
    const auto header = image.At<pe::ResourceDirectory>(root + offset, L"the resource directory");
    const std::uint64_t count =
        std::uint64_t{header.NumberOfNamedEntries} + header.NumberOfIdEntries;
    const auto entries = image.Array<pe::ResourceDirectoryEntry>(root + offset + sizeof header,
                                                                 count, L"the resource directory");
    const auto entry = std::find_if(entries.begin(), entries.end(), [level](const auto& each) {
      return level > 0 || each.Name == kVersionType;
    });
    if (entry == entries.end()) return std::nullopt;
    const bool subdirectory = (entry->OffsetToData & kSubdirectory) != 0;
    if (subdirectory != (level < 2)) {
      throw ImageDamaged{L"the resource directory is not three levels deep"};
    }
    offset = entry->OffsetToData & ~kSubdirectory;
  }
  const auto data = image.At<pe::ResourceDataEntry>(root + offset, L"the resource directory");
  // Its length is a 16-bit number, so nothing past that belongs to it.
  const std::uint64_t size = std::min<std::uint64_t>(data.Size, 0xFFFF);
  if (size == 0) throw ImageDamaged{L"it is empty"};
  return image.Bytes(data.OffsetToData, size, L"its data");
}

#ifdef _WIN32
namespace {

class FileImageBytes : public ImageBytes {
 public:
  FileImageBytes(OwnedHandle file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, void* bytes, std::uint64_t count) const override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    return ReadFile(file_.get(), bytes, static_cast<DWORD>(count), &read, &at) && read == count;
  }

 private:
  OwnedHandle file_;
  std::uint64_t size_;
};

}  // namespace

OwnedHandle OpenToRead(const std::wstring& path) {
  return OwnedHandle(CreateFileW(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::unique_ptr<const ImageBytes> FileBytes(OwnedHandle file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) {
    throw ImageDamaged{L"its size cannot be read"};
  }
  return std::make_unique<FileImageBytes>(std::move(file),
                                          static_cast<std::uint64_t>(size.QuadPart));
}
#endif

}  // namespace packplug
