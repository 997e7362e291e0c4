#include "tools/plughost/image_checks.h"

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/plugin_exports.h"
#include "tools/host/requests.h"
#include "tools/host/stack_shift.h"
#include "tools/plughost/channel.h"
#include "tools/plughost/plugin_loader.h"

namespace plughost {
namespace {

// Why a part of the file cannot be read; each check reports it as one line.
struct Damaged {
  std::wstring why;
};

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedFile = std::unique_ptr<void, HandleCloser>;

// A name from the file, shown as it is where it is printable ASCII: a crafted
// name cannot break a report line.
std::wstring Printable(const std::string& bytes) {
  std::wstring text;
  for (const char byte : bytes) {
    text += byte >= 0x20 && byte < 0x7F ? static_cast<wchar_t>(byte) : L'?';
  }
  return text;
}

// Text from the file or from the plugin, shown on one line of modest length.
std::wstring Shown(const std::wstring& text) {
  constexpr std::size_t kLongest = 64;
  std::wstring shown;
  for (const wchar_t c : text.substr(0, kLongest)) shown += c < 0x20 || c == 0x7F ? L'?' : c;
  return text.size() > kLongest ? shown + L"..." : shown;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

bool StartsWith(const std::wstring& text, const wchar_t* start) {
  return text.rfind(start, 0) == 0;
}

std::wstring Hex(std::uint32_t value) {
  wchar_t text[12];
  swprintf(text, 12, L"0x%X", value);
  return text;
}

// "A", "A and B", "A, B and C".
std::wstring Listed(const std::vector<std::wstring>& items) {
  std::wstring text;
  for (std::size_t at = 0; at < items.size(); ++at) {
    if (at > 0) text += at + 1 == items.size() ? L" and " : L", ";
    text += items[at];
  }
  return text;
}

// A PE file read where it lies: every read is checked against the file's
// size, and addresses in the image (RVAs) are found in the file through the
// section table.
class Image {
 public:
  explicit Image(const std::wstring& path) {
    const HANDLE file = CreateFileW(UnlimitedPath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      throw Damaged{L"it cannot be opened (Windows error " + std::to_wstring(GetLastError()) +
                    L")"};
    }
    file_.reset(file);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
      throw Damaged{L"its size cannot be read"};
    }
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    ReadHeaders();
  }

  std::uint64_t ImageBase() const { return imageBase_; }
  WORD DllCharacteristics() const { return dllCharacteristics_; }
  // All zero when the image has no such directory.
  IMAGE_DATA_DIRECTORY Directory(std::size_t index) const {
    return index < directories_.size() ? directories_[index] : IMAGE_DATA_DIRECTORY{};
  }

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
                                  const std::wstring& what) const {
    const std::uint64_t offset = Offset(rva, count, what);
    // Checked before anything is allocated, so no count can exhaust memory.
    if (offset > size_ || size_ - offset < count) {
      throw Damaged{what + L" runs past the end of the file"};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    if (!ReadAt(offset, bytes.data(), count)) throw Damaged{what + L" cannot be read"};
    return bytes;
  }

  // The zero-terminated name at `rva`.
  std::string Name(std::uint64_t rva, const std::wstring& what) const {
    constexpr std::uint64_t kLongest = 4096;
    const std::uint64_t room = Room(rva, what);
    const std::vector<std::uint8_t> bytes = Bytes(rva, std::min(room, kLongest), what);
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    if (end == bytes.end()) {
      throw Damaged{what + (room > kLongest ? L" is longer than 4096 bytes" : L" has no end")};
    }
    return std::string(bytes.begin(), end);
  }

 private:
  bool ReadAt(std::uint64_t offset, void* bytes, std::uint64_t count) const {
    if (offset > size_ || size_ - offset < count || count > MAXDWORD) return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    return ReadFile(file_.get(), bytes, static_cast<DWORD>(count), &read, &at) && read == count;
  }

  template <typename T>
  void Read(std::uint64_t offset, T& value, const wchar_t* what) const {
    if (!ReadAt(offset, &value, sizeof value)) {
      throw Damaged{std::wstring(what) + L" runs past the end of the file"};
    }
  }

  // The section data, as the loader maps it: a section's bytes in the file
  // beyond its size in memory are not mapped.
  static std::uint64_t Mapped(const IMAGE_SECTION_HEADER& section) {
    const DWORD inMemory = section.Misc.VirtualSize;
    return inMemory == 0 ? section.SizeOfRawData : std::min(inMemory, section.SizeOfRawData);
  }

  // Bytes of the file from `rva` to the end of what holds it.
  std::uint64_t Room(std::uint64_t rva, const std::wstring& what) const {
    for (const IMAGE_SECTION_HEADER& section : sections_) {
      const std::uint64_t start = section.VirtualAddress;
      if (rva >= start && rva - start < Mapped(section)) return Mapped(section) - (rva - start);
    }
    if (rva < sizeOfHeaders_) return sizeOfHeaders_ - rva;
    throw Damaged{what + L" lies outside the file's sections"};
  }

  std::uint64_t Offset(std::uint64_t rva, std::uint64_t count, const std::wstring& what) const {
    for (const IMAGE_SECTION_HEADER& section : sections_) {
      const std::uint64_t start = section.VirtualAddress;
      if (rva >= start && rva - start < Mapped(section)) {
        if (Mapped(section) - (rva - start) < count) {
          throw Damaged{what + L" runs past the end of its section"};
        }
        return section.PointerToRawData + (rva - start);
      }
    }
    // The headers are mapped too, at the start of the image.
    if (rva < sizeOfHeaders_ && sizeOfHeaders_ - rva >= count) return rva;
    throw Damaged{what + L" lies outside the file's sections"};
  }

  template <typename Optional>
  void ReadOptionalHeader(std::uint64_t offset, WORD declaredSize) {
    constexpr std::size_t kDirectories = offsetof(Optional, DataDirectory);
    if (declaredSize < kDirectories) {
      throw Damaged{L"its optional header is too short (" + std::to_wstring(declaredSize) +
                    L" bytes)"};
    }
    Optional header{};
    if (!ReadAt(offset, &header, std::min<std::uint64_t>(declaredSize, sizeof header))) {
      throw Damaged{L"its optional header runs past the end of the file"};
    }
    imageBase_ = header.ImageBase;
    dllCharacteristics_ = header.DllCharacteristics;
    sizeOfHeaders_ = header.SizeOfHeaders;
    const std::size_t count =
        std::min<std::size_t>({header.NumberOfRvaAndSizes, IMAGE_NUMBEROF_DIRECTORY_ENTRIES,
                               (declaredSize - kDirectories) / sizeof(IMAGE_DATA_DIRECTORY)});
    directories_.assign(header.DataDirectory, header.DataDirectory + count);
  }

  void ReadHeaders() {
    IMAGE_DOS_HEADER dos{};
    if (!ReadAt(0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) {
      throw Damaged{L"it is not a Windows program file (no DOS header)"};
    }
    if (dos.e_lfanew < 0) throw Damaged{L"its PE header offset is negative"};
    const auto peOffset = static_cast<std::uint64_t>(dos.e_lfanew);
    DWORD signature = 0;
    Read(peOffset, signature, L"its PE header");
    if (signature != IMAGE_NT_SIGNATURE) {
      throw Damaged{L"no PE header where its DOS header points"};
    }
    IMAGE_FILE_HEADER fileHeader{};
    Read(peOffset + sizeof signature, fileHeader, L"its PE header");
    const std::uint64_t optionalOffset = peOffset + sizeof signature + sizeof fileHeader;
    WORD magic = 0;
    Read(optionalOffset, magic, L"its optional header");
    if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
      ReadOptionalHeader<IMAGE_OPTIONAL_HEADER64>(optionalOffset, fileHeader.SizeOfOptionalHeader);
    } else if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
      ReadOptionalHeader<IMAGE_OPTIONAL_HEADER32>(optionalOffset, fileHeader.SizeOfOptionalHeader);
    } else {
      throw Damaged{L"its optional header is neither PE32 nor PE32+ (magic " + Hex(magic) + L")"};
    }
    sections_.resize(fileHeader.NumberOfSections);
    if (!sections_.empty() &&
        !ReadAt(optionalOffset + fileHeader.SizeOfOptionalHeader, sections_.data(),
                sections_.size() * sizeof(IMAGE_SECTION_HEADER))) {
      throw Damaged{L"its section table runs past the end of the file"};
    }
  }

  OwnedFile file_;
  std::uint64_t size_ = 0;
  std::uint64_t imageBase_ = 0;
  WORD dllCharacteristics_ = 0;
  std::uint64_t sizeOfHeaders_ = 0;
  std::vector<IMAGE_DATA_DIRECTORY> directories_;
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

// The export table.

struct Export {
  std::string name;  // empty for an export by ordinal only
  std::uint64_t ordinal = 0;
  DWORD address = 0;
};

// Ordinals are 16-bit numbers, so no valid table holds more.
constexpr std::uint32_t kMostExports = 0x10000;

std::vector<Export> ReadExports(const Image& image) {
  const IMAGE_DATA_DIRECTORY where = image.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (where.VirtualAddress == 0) return {};
  const auto directory =
      image.At<IMAGE_EXPORT_DIRECTORY>(where.VirtualAddress, L"the export directory");
  if (directory.NumberOfFunctions > kMostExports || directory.NumberOfNames > kMostExports) {
    throw Damaged{L"it claims " +
                  std::to_wstring(std::max(directory.NumberOfFunctions, directory.NumberOfNames)) +
                  L" exports, more than ordinals can number"};
  }
  const auto addresses = image.Array<DWORD>(
      directory.AddressOfFunctions, directory.NumberOfFunctions, L"the export address table");
  const auto names = image.Array<DWORD>(directory.AddressOfNames, directory.NumberOfNames,
                                        L"the export name table");
  const auto indexes = image.Array<WORD>(directory.AddressOfNameOrdinals, directory.NumberOfNames,
                                         L"the export ordinal table");
  std::vector<Export> exports;
  std::vector<bool> named(addresses.size());
  for (std::size_t at = 0; at < names.size(); ++at) {
    Export entry;
    entry.name = image.Name(names[at], L"an export's name");
    const WORD index = indexes[at];
    if (index >= addresses.size()) {
      throw Damaged{L"the export " + Printable(entry.name) +
                    L" points past the export address table"};
    }
    named[index] = true;
    entry.ordinal = std::uint64_t{directory.Base} + index;
    entry.address = addresses[index];
    exports.push_back(std::move(entry));
  }
  for (std::size_t index = 0; index < addresses.size(); ++index) {
    if (!named[index] && addresses[index] != 0) {
      exports.push_back(Export{"", std::uint64_t{directory.Base} + index, addresses[index]});
    }
  }
  return exports;
}

using packplug::kExports;
constexpr std::size_t kOnLoad = 2;
constexpr std::size_t kOnUnload = 3;

std::size_t ExportIndex(const std::string& name) {
  for (std::size_t at = 0; at < kExports.size(); ++at) {
    if (name == kExports[at].name) return at;
  }
  return kExports.size();
}

// The name a decorated one stands for ("_Action@16" for "Action") and how it
// is decorated; no style when the name is not decorated.
struct Undecorated {
  std::string name;
  const wchar_t* style = nullptr;
};

Undecorated Undecorate(const std::string& name) {
  Undecorated plain{name, nullptr};
  const std::size_t at = name.rfind('@');
  const bool argumentBytes = at != std::string::npos && at > 0 && at + 1 < name.size() &&
                             name.find_first_not_of("0123456789", at + 1) == std::string::npos;
  if (argumentBytes) {
    plain.name.erase(at);
    plain.style = L"stdcall-style";
  }
  if (!plain.name.empty() && (plain.name[0] == '_' || plain.name[0] == '@')) {
    if (plain.style == nullptr) {
      plain.style = plain.name[0] == '_' ? L"with a leading underscore" : L"with a leading @";
    } else if (plain.name[0] == '@') {
      plain.style = L"fastcall-style";
    }
    plain.name.erase(0, 1);
  }
  return plain;
}

std::wstring WithOrdinal(const Export& entry) {
  return Printable(entry.name) + L" @" + std::to_wstring(entry.ordinal);
}

void CheckExports(const Image& image, Reporter& report) {
  const std::vector<Export> exports = ReadExports(image);
  std::array<const Export*, kExports.size()> found{};
  std::vector<bool> taken(exports.size());
  // Exact names first, so that a decorated twin of a present name counts as
  // an extra export.
  for (std::size_t at = 0; at < exports.size(); ++at) {
    const std::size_t index = ExportIndex(exports[at].name);
    if (index < found.size() && found[index] == nullptr) {
      found[index] = &exports[at];
      taken[at] = true;
    }
  }
  std::vector<std::wstring> decorated;
  for (std::size_t at = 0; at < exports.size(); ++at) {
    if (taken[at] || exports[at].name.empty()) continue;
    const Undecorated plain = Undecorate(exports[at].name);
    const std::size_t index = ExportIndex(plain.name);
    if (plain.style != nullptr && index < found.size() && found[index] == nullptr) {
      found[index] = &exports[at];
      taken[at] = true;
      decorated.push_back(Printable(plain.name) + L" as " + Printable(exports[at].name) + L" (" +
                          plain.style + L")");
    }
  }
  std::vector<std::wstring> extras;
  for (std::size_t at = 0; at < exports.size(); ++at) {
    if (taken[at]) continue;
    extras.push_back(exports[at].name.empty()
                         ? L"@" + std::to_wstring(exports[at].ordinal) + L" (by ordinal only)"
                         : Printable(exports[at].name));
  }
  std::vector<std::wstring> missing;
  std::vector<std::wstring> ordinals;
  bool inOrder = true;
  for (std::size_t index = 0; index < found.size(); ++index) {
    if (found[index] == nullptr) {
      missing.push_back(Printable(kExports[index].name));
      continue;
    }
    ordinals.push_back(WithOrdinal(*found[index]));
    inOrder = inOrder && found[index]->ordinal == kExports[index].ordinal;
  }

  if (missing.empty() && decorated.empty() && extras.empty() && inOrder) {
    report(true, L"exports: exactly Action @1, Info @2, OnLoad @3, OnUnload @4, Window @5");
  }
  if (!missing.empty()) {
    report(false, L"exports: " + Listed(missing) + (missing.size() == 1 ? L" is" : L" are") +
                      L" missing" + (exports.empty() ? L" (the DLL exports nothing)" : L""));
  }
  if (!decorated.empty()) {
    report(false, L"exports: decorated names: " + Listed(decorated) +
                      L"; hosts look up the undecorated names (export them through a .def file)");
  }
  if (!extras.empty()) {
    constexpr std::size_t kShown = 10;
    std::vector<std::wstring> shown(
        extras.begin(),
        extras.begin() + static_cast<std::ptrdiff_t>(std::min(extras.size(), kShown)));
    if (extras.size() > kShown) {
      shown.push_back(std::to_wstring(extras.size() - kShown) + L" more");
    }
    report(false, (extras.size() == 1 ? L"exports: an extra export " : L"exports: extra exports ") +
                      Listed(shown));
  }
  if (!inOrder) {
    std::wstring list;
    for (const std::wstring& item : ordinals) list += (list.empty() ? L"" : L", ") + item;
    report(false, L"exports: ordinals are not 1-5 in alphabetical order: " + list);
  }
  if (found[kOnLoad] != nullptr && found[kOnUnload] != nullptr) {
    if (found[kOnLoad]->address == found[kOnUnload]->address) {
      report(true, L"OnLoad and OnUnload share one address");
    } else {
      report(false, L"OnLoad and OnUnload are at different addresses");
    }
  }
}

// The import tables.

struct Import {
  std::wstring name;
  bool delayed = false;
};

// No real image imports from anywhere near this many DLLs; a table without
// an end stops here rather than running on through its section.
constexpr std::uint64_t kMostImports = 4096;

std::vector<Import> ReadImports(const Image& image) {
  std::vector<Import> imports;
  const IMAGE_DATA_DIRECTORY direct = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  for (std::uint64_t at = 0; direct.VirtualAddress != 0; ++at) {
    if (at == kMostImports) throw Damaged{L"the import table has no end"};
    const auto descriptor = image.At<IMAGE_IMPORT_DESCRIPTOR>(
        direct.VirtualAddress + at * sizeof(IMAGE_IMPORT_DESCRIPTOR), L"the import table");
    if (descriptor.Name == 0) break;
    imports.push_back({Printable(image.Name(descriptor.Name, L"an imported DLL's name")), false});
  }
  const IMAGE_DATA_DIRECTORY delayed = image.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
  for (std::uint64_t at = 0; delayed.VirtualAddress != 0; ++at) {
    if (at == kMostImports) throw Damaged{L"the delay-load table has no end"};
    const auto descriptor = image.At<IMAGE_DELAYLOAD_DESCRIPTOR>(
        delayed.VirtualAddress + at * sizeof(IMAGE_DELAYLOAD_DESCRIPTOR), L"the delay-load table");
    if (descriptor.DllNameRVA == 0) break;
    std::uint64_t name = descriptor.DllNameRVA;
    // The oldest form holds addresses, not RVAs.
    if ((descriptor.Attributes.AllAttributes & 1) == 0) {
      if (name < image.ImageBase()) {
        throw Damaged{L"a delay-loaded DLL's name lies below the image"};
      }
      name -= image.ImageBase();
    }
    imports.push_back({Printable(image.Name(name, L"a delay-loaded DLL's name")), true});
  }
  return imports;
}

std::wstring SystemDirectory() {
  std::wstring directory(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = GetSystemDirectoryW(&directory[0], static_cast<UINT>(directory.size()));
    if (length == 0) return L"";
    if (length < directory.size()) {
      directory.resize(length);
      return directory;
    }
    directory.resize(length);
  }
}

// Every Windows has it: an API set, or a file of that name in this process's
// system directory.
bool IsSystemDll(const std::wstring& name, const std::wstring& systemDirectory) {
  const std::wstring lower = Lower(name);
  if (StartsWith(lower, L"api-ms-win-") || StartsWith(lower, L"ext-ms-")) return true;
  if (name.empty() || systemDirectory.empty() ||
      name.find_first_of(L"\\/:?*") != std::wstring::npos) {
    return false;
  }
  // The loader adds ".dll" to a name without an extension.
  const std::wstring file = name.find(L'.') == std::wstring::npos ? name + L".dll" : name;
  const DWORD attributes = GetFileAttributesW((systemDirectory + L"\\" + file).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsMingwRuntime(const std::wstring& name) {
  const std::wstring lower = Lower(name);
  return StartsWith(lower, L"libgcc_s_") || StartsWith(lower, L"libstdc++") ||
         StartsWith(lower, L"libwinpthread");
}

void CheckImports(const Image& image, Reporter& report) {
  const std::vector<Import> imports = ReadImports(image);
  const std::wstring systemDirectory = SystemDirectory();
  std::vector<std::wstring> system;
  std::vector<std::wstring> seen;
  bool allSystem = true;
  for (const Import& import : imports) {
    const std::wstring lower = Lower(import.name);
    if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
    seen.push_back(lower);
    if (IsSystemDll(import.name, systemDirectory)) {
      system.push_back(import.name + (import.delayed ? L" (delay-loaded)" : L""));
      continue;
    }
    allSystem = false;
    const std::wstring advice = IsMingwRuntime(import.name)
                                    ? L"a MinGW runtime DLL; link with -static"
                                    : L"ship it beside the plugin or link it in";
    if (import.delayed) {
      report(false, L"delay-loads " + import.name +
                        L", which is not a system DLL: on a machine without it the plugin fails "
                        L"when it first calls into it (" +
                        advice + L")");
    } else {
      report(false, L"imports " + import.name +
                        L", which is not a system DLL: a machine without it cannot load the "
                        L"plugin (" +
                        advice + L")");
    }
  }
  if (!allSystem) return;
  if (system.empty()) {
    report(true, L"imports no DLLs");
    return;
  }
  std::wstring list;
  for (const std::wstring& name : system) list += (list.empty() ? L"" : L", ") + name;
  report(true, L"imports only system DLLs: " + list);
}

void CheckMitigations(const Image& image, Reporter& report) {
  const WORD flags = image.DllCharacteristics();
  const bool aslr = (flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) != 0;
  const bool dep = (flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT) != 0;
  if (!aslr) {
    report.Warn(L"ASLR is off (the DLL is not marked DYNAMIC_BASE): link with --dynamicbase");
  }
  if (!dep) report.Warn(L"DEP is off (the DLL is not marked NX_COMPAT): link with --nxcompat");
  if (aslr && dep) report(true, L"ASLR and DEP are on (DYNAMIC_BASE and NX_COMPAT)");
}

// The version resource.

constexpr DWORD kVersionType = 16;  // RT_VERSION, as a resource directory holds it

// The raw VS_VERSIONINFO block, or nothing when the image has none.
std::optional<std::vector<std::uint8_t>> ReadVersionBlock(const Image& image) {
  const IMAGE_DATA_DIRECTORY where = image.Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE);
  if (where.VirtualAddress == 0) return std::nullopt;
  const std::uint64_t root = where.VirtualAddress;
  // Three levels of directories (type, name, language) whose entries' offsets
  // count from the root; the version type's first name and language will do.
  constexpr DWORD kSubdirectory = 0x80000000;
  std::uint64_t offset = 0;
  for (int level = 0; level < 3; ++level) {
    const auto header =
        image.At<IMAGE_RESOURCE_DIRECTORY>(root + offset, L"the resource directory");
    const std::uint64_t count =
        std::uint64_t{header.NumberOfNamedEntries} + header.NumberOfIdEntries;
    const auto entries = image.Array<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
        root + offset + sizeof header, count, L"the resource directory");
    const auto entry = std::find_if(entries.begin(), entries.end(), [level](const auto& each) {
      return level > 0 || each.Name == kVersionType;
    });
    if (entry == entries.end()) return std::nullopt;
    const bool subdirectory = (entry->OffsetToData & kSubdirectory) != 0;
    if (subdirectory != (level < 2)) {
      throw Damaged{L"the resource directory is not three levels deep"};
    }
    offset = entry->OffsetToData & ~kSubdirectory;
  }
  const auto data = image.At<IMAGE_RESOURCE_DATA_ENTRY>(root + offset, L"the resource directory");
  // Its length is a 16-bit number, so nothing past that belongs to it.
  const std::uint64_t size = std::min<std::uint64_t>(data.Size, 0xFFFF);
  if (size == 0) throw Damaged{L"it is empty"};
  return image.Bytes(data.OffsetToData, size, L"its data");
}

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

WORD WordAt(const std::vector<std::uint8_t>& block, std::size_t offset) {
  return static_cast<WORD>(block[offset] | block[offset + 1] << 8);
}

// The entry at `at`, which must end by `limit`; nothing for the zeros that
// may pad the space after the last entry.
std::optional<VersionEntry> ReadVersionEntry(const std::vector<std::uint8_t>& block, std::size_t at,
                                             std::size_t limit) {
  constexpr std::size_t kHeader = 6;
  if (limit < at || limit - at < kHeader) return std::nullopt;
  const WORD length = WordAt(block, at);
  if (length == 0) return std::nullopt;
  if (length < kHeader || length > limit - at) {
    throw Damaged{L"an entry's length runs past what holds it"};
  }
  VersionEntry entry;
  entry.end = at + length;
  const WORD valueLength = WordAt(block, at + 2);
  entry.text = WordAt(block, at + 4) == 1;
  std::size_t next = at + kHeader;
  for (;;) {
    if (entry.end - next < 2) throw Damaged{L"an entry's name has no end"};
    const WORD c = WordAt(block, next);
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

struct VersionResource {
  std::optional<VS_FIXEDFILEINFO> fixed;
  std::optional<std::wstring> fileVersion;  // StringFileInfo's FileVersion
};

VersionResource ReadVersionResource(const std::vector<std::uint8_t>& block) {
  const std::optional<VersionEntry> root = ReadVersionEntry(block, 0, block.size());
  if (!root || root->key != L"VS_VERSION_INFO") {
    throw Damaged{L"it does not begin with VS_VERSION_INFO"};
  }
  VersionResource resource;
  VS_FIXEDFILEINFO fixed{};
  if (root->valueBytes >= sizeof fixed) {
    std::memcpy(&fixed, block.data() + root->value, sizeof fixed);
    if (fixed.dwSignature == VS_FFI_SIGNATURE) resource.fixed = fixed;
  }
  for (const VersionEntry& info : Children(block, *root)) {
    if (info.key != L"StringFileInfo") continue;
    for (const VersionEntry& table : Children(block, info)) {
      for (const VersionEntry& string : Children(block, table)) {
        if (string.key != L"FileVersion" || resource.fileVersion) continue;
        std::wstring text;
        for (std::size_t at = string.value; at + 1 < string.value + string.valueBytes; at += 2) {
          const WORD c = WordAt(block, at);
          if (c == 0) break;
          text += static_cast<wchar_t>(c);
        }
        resource.fileVersion = text;
      }
    }
  }
  return resource;
}

// The numbers in a version's text: "01.00.0000" or "1, 0, 0, 0". Nothing when
// a number would not fit a version's 16 bits.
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

// Info's item is MAJOR.MINOR.PATCH; a fourth number, if a plugin gives one,
// is compared too.
std::optional<std::vector<std::uint32_t>> InfoNumbers(const std::wstring& item) {
  if (item.empty() || item.find_first_not_of(L"0123456789.") != std::wstring::npos ||
      item.front() == L'.' || item.back() == L'.' || item.find(L"..") != std::wstring::npos) {
    return std::nullopt;
  }
  auto numbers = VersionNumbers(item);
  if (!numbers || numbers->size() < 3 || numbers->size() > 4) return std::nullopt;
  return numbers;
}

bool Agrees(const std::vector<std::uint32_t>& info, const std::vector<std::uint32_t>& resource) {
  return resource.size() >= info.size() && std::equal(info.begin(), info.end(), resource.begin());
}

}  // namespace

void CheckImage(const std::wstring& path, Reporter& report) {
  std::optional<Image> image;
  try {
    image.emplace(path);
  } catch (const Damaged& damage) {
    report(false, L"the DLL file cannot be read: " + damage.why);
    return;
  }
  try {
    CheckExports(*image, report);
  } catch (const Damaged& damage) {
    report(false, L"exports: the export table cannot be read: " + damage.why);
  }
  try {
    CheckImports(*image, report);
  } catch (const Damaged& damage) {
    report(false, L"imports: the import tables cannot be read: " + damage.why);
  }
  CheckMitigations(*image, report);
}

void CheckVersionResource(const std::wstring& path, const std::wstring& infoVersion,
                          Reporter& report) {
  VersionResource resource;
  try {
    const Image image(path);
    const std::optional<std::vector<std::uint8_t>> block = ReadVersionBlock(image);
    if (!block) {
      report.Warn(
          L"no version resource (the file's properties show no version; add a VERSIONINFO "
          L"resource)");
      return;
    }
    resource = ReadVersionResource(*block);
  } catch (const Damaged& damage) {
    report(false, L"the version resource cannot be read: " + damage.why);
    return;
  }
  const std::optional<std::vector<std::uint32_t>> info = InfoNumbers(infoVersion);
  if (!info) {
    report(false, L"Info's version \"" + Shown(infoVersion) +
                      L"\" is not a version number (00.00.0000) to compare with the version "
                      L"resource");
    return;
  }
  if (!resource.fixed && !resource.fileVersion) {
    report.Warn(
        L"the version resource gives no file version (no VS_FIXEDFILEINFO and no "
        L"FileVersion text)");
    return;
  }
  if (resource.fixed) {
    const VS_FIXEDFILEINFO& fixed = *resource.fixed;
    const std::vector<std::uint32_t> numbers = {
        fixed.dwFileVersionMS >> 16, fixed.dwFileVersionMS & 0xFFFF, fixed.dwFileVersionLS >> 16,
        fixed.dwFileVersionLS & 0xFFFF};
    if (!Agrees(*info, numbers)) {
      std::wstring shown;
      for (const std::uint32_t number : numbers) {
        shown += (shown.empty() ? L"" : L".") + std::to_wstring(number);
      }
      report(false, L"the version resource says " + shown + L", Info's version is " + infoVersion);
      return;
    }
  }
  if (resource.fileVersion) {
    const auto numbers = VersionNumbers(*resource.fileVersion);
    if (!numbers || !Agrees(*info, *numbers)) {
      report(false, L"the version resource's FileVersion text says \"" +
                        Shown(*resource.fileVersion) + L"\", Info's version is " + infoVersion);
      return;
    }
  }
  report(true, L"the version resource agrees with Info's version " + infoVersion);
}

void CheckCallingConvention(HMODULE module, Reporter& report) {
#if defined(__i386__)
  struct SlotFreer {
    void operator()(BSTR text) const { SysFreeString(text); }
  };
  BSTR slot = nullptr;
  const std::wstring request = packplug::PackedRequest({L"a"});
  bool called = false;
  bool allCdecl = true;
  for (const packplug::ExportCall& call : packplug::ExportCallsWith(request.c_str(), &slot)) {
    const auto function = reinterpret_cast<const void*>(GetProcAddress(module, call.name));
    // A missing export is the export check's to report.
    if (function == nullptr) continue;
    const std::wstring name(call.name, call.name + std::strlen(call.name));
    channel::Calling(name, true);
    const auto shift = static_cast<std::int32_t>(StackShiftOfCall(
        function, static_cast<std::uint32_t>(call.arguments.size()), call.arguments.data()));
    const std::unique_ptr<OLECHAR, SlotFreer> reply(slot);
    slot = nullptr;
    called = true;
    if (shift != 0) {
      allCdecl = false;
      report(false, name + L" is not cdecl: it moved the caller's stack pointer by " +
                        std::to_wstring(shift) + L" bytes (it was built stdcall?)");
    }
  }
  if (called && allCdecl) {
    report(true, L"each export is cdecl: the caller's stack pointer is unchanged after each call");
  }
#else
  static_cast<void>(module);
  static_cast<void>(report);
#endif
}

}  // namespace plughost
