// The parts of a PE file that plughost reads, laid out as the file has them
// (little-endian, naturally aligned), so that the reader builds and is tested
// on any system, not only where the Windows headers are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace packplug {
namespace pe {

inline constexpr std::uint16_t kDosSignature = 0x5A4D;     // "MZ"
inline constexpr std::uint32_t kNtSignature = 0x00004550;  // "PE\0\0"
inline constexpr std::uint16_t kOptional32Magic = 0x10B;
inline constexpr std::uint16_t kOptional64Magic = 0x20B;
inline constexpr std::size_t kDirectoryCount = 16;

// The data directories' indexes.
enum DirectoryIndex : std::size_t {
  kExportDirectory = 0,
  kImportDirectory = 1,
  kResourceDirectory = 2,
  kDelayImportDirectory = 13,
};

struct DosHeader {
  std::uint16_t magic;
  std::uint16_t unused[29];
  std::int32_t peOffset;  // e_lfanew
};

struct FileHeader {
  std::uint16_t Machine;
  std::uint16_t NumberOfSections;
  std::uint32_t TimeDateStamp;
  std::uint32_t PointerToSymbolTable;
  std::uint32_t NumberOfSymbols;
  std::uint16_t SizeOfOptionalHeader;
  std::uint16_t Characteristics;
};

struct DataDirectory {
  std::uint32_t VirtualAddress;
  std::uint32_t Size;
};

// The optional header, PE32 and PE32+.
struct OptionalHeader32 {
  std::uint16_t Magic;
  std::uint8_t MajorLinkerVersion;
  std::uint8_t MinorLinkerVersion;
  std::uint32_t SizeOfCode;
  std::uint32_t SizeOfInitializedData;
  std::uint32_t SizeOfUninitializedData;
  std::uint32_t AddressOfEntryPoint;
  std::uint32_t BaseOfCode;
  std::uint32_t BaseOfData;
  std::uint32_t ImageBase;
  std::uint32_t SectionAlignment;
  std::uint32_t FileAlignment;
  std::uint16_t OperatingSystemVersion[2];
  std::uint16_t ImageVersion[2];
  std::uint16_t SubsystemVersion[2];
  std::uint32_t Win32VersionValue;
  std::uint32_t SizeOfImage;
  std::uint32_t SizeOfHeaders;
  std::uint32_t CheckSum;
  std::uint16_t Subsystem;
  std::uint16_t DllCharacteristics;
  std::uint32_t SizeOfStackReserve;
  std::uint32_t SizeOfStackCommit;
  std::uint32_t SizeOfHeapReserve;
  std::uint32_t SizeOfHeapCommit;
  std::uint32_t LoaderFlags;
  std::uint32_t NumberOfRvaAndSizes;
  DataDirectory DataDirectories[kDirectoryCount];
};

struct OptionalHeader64 {
  std::uint16_t Magic;
  std::uint8_t MajorLinkerVersion;
  std::uint8_t MinorLinkerVersion;
  std::uint32_t SizeOfCode;
  std::uint32_t SizeOfInitializedData;
  std::uint32_t SizeOfUninitializedData;
  std::uint32_t AddressOfEntryPoint;
  std::uint32_t BaseOfCode;
  std::uint64_t ImageBase;
  std::uint32_t SectionAlignment;
  std::uint32_t FileAlignment;
  std::uint16_t OperatingSystemVersion[2];
  std::uint16_t ImageVersion[2];
  std::uint16_t SubsystemVersion[2];
  std::uint32_t Win32VersionValue;
  std::uint32_t SizeOfImage;
  std::uint32_t SizeOfHeaders;
  std::uint32_t CheckSum;
  std::uint16_t Subsystem;
  std::uint16_t DllCharacteristics;
  std::uint64_t SizeOfStackReserve;
  std::uint64_t SizeOfStackCommit;
  std::uint64_t SizeOfHeapReserve;
  std::uint64_t SizeOfHeapCommit;
  std::uint32_t LoaderFlags;
  std::uint32_t NumberOfRvaAndSizes;
  DataDirectory DataDirectories[kDirectoryCount];
};

struct SectionHeader {
  std::uint8_t Name[8];
  std::uint32_t VirtualSize;
  std::uint32_t VirtualAddress;
  std::uint32_t SizeOfRawData;
  std::uint32_t PointerToRawData;
  std::uint32_t PointerToRelocations;
  std::uint32_t PointerToLinenumbers;
  std::uint16_t NumberOfRelocations;
  std::uint16_t NumberOfLinenumbers;
  std::uint32_t Characteristics;
};

struct ExportDirectory {
  std::uint32_t Characteristics;
  std::uint32_t TimeDateStamp;
  std::uint16_t MajorVersion;
  std::uint16_t MinorVersion;
  std::uint32_t Name;
  std::uint32_t Base;
  std::uint32_t NumberOfFunctions;
  std::uint32_t NumberOfNames;
  std::uint32_t AddressOfFunctions;
  std::uint32_t AddressOfNames;
  std::uint32_t AddressOfNameOrdinals;
};

struct ImportDescriptor {
  std::uint32_t OriginalFirstThunk;
  std::uint32_t TimeDateStamp;
  std::uint32_t ForwarderChain;
  std::uint32_t Name;
  std::uint32_t FirstThunk;
};

struct DelayLoadDescriptor {
  std::uint32_t Attributes;
  std::uint32_t DllNameRVA;
  std::uint32_t ModuleHandleRVA;
  std::uint32_t ImportAddressTableRVA;
  std::uint32_t ImportNameTableRVA;
  std::uint32_t BoundImportAddressTableRVA;
  std::uint32_t UnloadInformationTableRVA;
  std::uint32_t TimeDateStamp;
};

struct ResourceDirectory {
  std::uint32_t Characteristics;
  std::uint32_t TimeDateStamp;
  std::uint16_t MajorVersion;
  std::uint16_t MinorVersion;
  std::uint16_t NumberOfNamedEntries;
  std::uint16_t NumberOfIdEntries;
};

struct ResourceDirectoryEntry {
  std::uint32_t Name;
  std::uint32_t OffsetToData;
};

struct ResourceDataEntry {
  std::uint32_t OffsetToData;
  std::uint32_t Size;
  std::uint32_t CodePage;
  std::uint32_t Reserved;
};

// The sizes the format fixes.
static_assert(sizeof(DosHeader) == 64);
static_assert(sizeof(FileHeader) == 20);
static_assert(sizeof(OptionalHeader32) == 224 && offsetof(OptionalHeader32, DataDirectories) == 96);
static_assert(sizeof(OptionalHeader64) == 240 &&
              offsetof(OptionalHeader64, DataDirectories) == 112);
static_assert(sizeof(SectionHeader) == 40);
static_assert(sizeof(ExportDirectory) == 40);
static_assert(sizeof(ImportDescriptor) == 20);
static_assert(sizeof(DelayLoadDescriptor) == 32);
static_assert(sizeof(ResourceDirectory) == 16);

}  // namespace pe
}  // namespace packplug
