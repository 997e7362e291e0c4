// A zip archive read as a verifier reads it: every field of the central
// directory and of each local header kept, so that two archives can be
// compared as a whole, and every byte of the file accounted for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace packplug::release {

struct ZipEntry {
  // The central directory's record.
  std::uint16_t made_by = 0;
  std::uint16_t needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::uint16_t disk = 0;
  std::uint16_t internal_attributes = 0;
  std::uint32_t external_attributes = 0;
  std::uint32_t local_offset = 0;
  std::string name;
  std::string extra;
  std::string comment;
  // The local header's.
  std::uint16_t local_needed = 0;
  std::uint16_t local_flags = 0;
  std::uint16_t local_method = 0;
  std::uint16_t local_time = 0;
  std::uint16_t local_date = 0;
  std::uint32_t local_crc = 0;
  std::uint32_t local_compressed_size = 0;
  std::uint32_t local_size = 0;
  std::string local_name;
  std::string local_extra;
  std::size_t data_offset = 0;

  // The Unix mode in the external attributes, or 0 when the entry was not
  // made on Unix.
  std::uint32_t mode() const;
  bool is_folder() const;
  bool is_symbolic_link() const;
  std::string compressed(const std::string& archive) const;
};

struct ZipArchive {
  std::string bytes;
  std::vector<ZipEntry> entries;  // in the central directory's order
  std::string comment;
  std::uint16_t disk = 0;
  std::uint16_t directory_disk = 0;
  // Faults of the archive's own structure, a line each: a verifier refuses
  // an archive that has any.
  std::vector<std::string> faults;
};

// Reads BYTES as a zip. Returns false, with `why`, when there is no zip to
// read at all; faults it can read past go into `faults`.
bool read_zip(std::string bytes, ZipArchive& zip, std::string& why);

// The entry's data unpacked (stored or deflated), its size and CRC checked.
bool unpack(const ZipArchive& zip, const ZipEntry& entry, std::string& content, std::string& why);

// The zip's DOS time and date as YYYY-MM-DD HH:MM:SS.
std::string dos_time(std::uint16_t date, std::uint16_t time);

}  // namespace packplug::release
