/*
 * Finds the end record from the back of the file, walks the central directory it points to, and
 * joins each record with the local header found at its offset. What stops the reading returns
 * false with a reason; what can be read past becomes a line in the archive's faults, so a true
 * result alone does not mean a sound archive. Later passes compare the two headers of each entry
 * and look for gaps or overlaps between entries. Unpacking relies on the data offsets and bounds
 * that reading established.
 */
#include "zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace packplug::release {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
// The fixed part of each record, signature included, before its variable-length name, extra field
// and comment.
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kEndSize = 22;

// Little-endian fields at an offset the caller has bounds-checked.
struct Reader {
  // Held by reference, so the string must outlive the reader.
  const std::string& bytes;
  std::size_t at;
  std::uint16_t u16() {
    const auto low = static_cast<unsigned char>(bytes[at]);
    const auto high = static_cast<unsigned char>(bytes[at + 1]);
    at += 2;
    return static_cast<std::uint16_t>(low | high << 8);
  }
  std::uint32_t u32() {
    // The low half is read in its own statement because C++ does not fix the order in which two
    // calls in one expression run, and each call moves the position.
    const std::uint32_t low = u16();
    return low | std::uint32_t{u16()} << 16;
  }
  // Moves on by the full length even where substr would cut the text short, so callers check the
  // length first.
  std::string text(std::size_t length) {
    std::string out = bytes.substr(at, length);
    at += length;
    return out;
  }
};

std::string offset_text(std::size_t offset) { return "offset " + std::to_string(offset); }

template <typename T>
void same_field(std::vector<std::string>& faults, const ZipEntry& entry, const char* field, T local,
                T central) {
  if (local != central) {
    faults.push_back(entry.name + ": the local header's " + field + " (" + std::to_string(local) +
                     ") is not the central directory's (" + std::to_string(central) + ")");
  }
}

// Needs the central record's name, offset and compressed size already in the entry, and fills in
// the local half.
bool read_local(const ZipArchive& zip, ZipEntry& entry, std::string& why) {
  const std::string& bytes = zip.bytes;
  // The offset is compared first so that the unsigned subtraction cannot wrap.
  if (entry.local_offset > bytes.size() || bytes.size() - entry.local_offset < kLocalSize) {
    why = entry.name + ": its local header lies outside the file";
    return false;
  }
  Reader in{bytes, entry.local_offset};
  if (in.u32() != kLocalSignature) {
    why = entry.name + ": no local header at " + offset_text(entry.local_offset);
    return false;
  }
  entry.local_needed = in.u16();
  entry.local_flags = in.u16();
  entry.local_method = in.u16();
  entry.local_time = in.u16();
  entry.local_date = in.u16();
  entry.local_crc = in.u32();
  entry.local_compressed_size = in.u32();
  entry.local_size = in.u32();
  // The local header's own lengths decide where the data begins; they may differ from the central
  // directory's.
  const std::size_t name_length = in.u16();
  const std::size_t extra_length = in.u16();
  if (bytes.size() - in.at < name_length + extra_length) {
    why = entry.name + ": its local header runs past the end of the file";
    return false;
  }
  entry.local_name = in.text(name_length);
  entry.local_extra = in.text(extra_length);
  entry.data_offset = in.at;
  // Checked against the central size, the one compressed() cuts by, so that its substr never comes
  // back short.
  if (bytes.size() - entry.data_offset < entry.compressed_size) {
    why = entry.name + ": its data runs past the end of the file";
    return false;
  }
  return true;
}

}  // namespace

// The high byte of made_by is the system, 3 being Unix. With made_by 0x0314 and attributes
// 0x81A40000 the mode is 0100644.
std::uint32_t ZipEntry::mode() const { return made_by >> 8 == 3 ? external_attributes >> 16 : 0; }
// One sign is enough: a trailing slash, the Unix directory type or the DOS directory bit.
bool ZipEntry::is_folder() const {
  return (!name.empty() && name.back() == '/') || (mode() & 0170000) == 0040000 ||
         (external_attributes & 0x10) != 0;
}
bool ZipEntry::is_symbolic_link() const { return (mode() & 0170000) == 0120000; }
std::string ZipEntry::compressed(const std::string& archive) const {
  return archive.substr(data_offset, compressed_size);
}

// Seconds are stored in steps of two and years from 1980: date 0x5A21 with time 0x6C30 gives
// 2025-01-01 13:33:32.
std::string dos_time(std::uint16_t date, std::uint16_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (date >> 9u),
                (date >> 5u) & 15u, date & 31u, time >> 11u, (time >> 5u) & 63u, (time & 31u) * 2u);
  return text;
}

bool read_zip(std::string bytes, ZipArchive& zip, std::string& why) {
  // Clears entries and faults left from an earlier read into the same object.
  zip = ZipArchive{};
  zip.bytes = std::move(bytes);
  const std::string& data = zip.bytes;
  if (data.size() < kEndSize) {
    why = "not a zip archive";
    return false;
  }
  // The end record: the last one whose comment reaches the end of the file;
  // failing that, the last signature at all, and what follows it is a fault.
  std::size_t end = std::string::npos;
  std::size_t last_signature = std::string::npos;
  // The comment's length is a 16-bit field, so the end record cannot begin further back than this.
  const std::size_t lowest = data.size() > kEndSize + 0xffff ? data.size() - kEndSize - 0xffff : 0;
  // The test decrements after comparing, so the start is one too high: for 100 bytes the first
  // position tried is 78, and lowest itself is tried too.
  for (std::size_t at = data.size() - kEndSize + 1; at-- > lowest;) {
    Reader in{data, at};
    if (in.u32() != kEndSignature) continue;
    if (last_signature == std::string::npos) last_signature = at;
    Reader length{data, at + 20};
    if (at + kEndSize + length.u16() == data.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string::npos) end = last_signature;
  if (end == std::string::npos) {
    why = "not a zip archive";
    return false;
  }
  Reader in{data, end + 4};
  zip.disk = in.u16();
  zip.directory_disk = in.u16();
  const std::uint16_t disk_entries = in.u16();
  const std::uint16_t entries = in.u16();
  const std::uint32_t directory_size = in.u32();
  const std::uint32_t directory_offset = in.u32();
  const std::size_t comment_length = in.u16();
  zip.comment = data.substr(in.at, comment_length);
  if (in.at + comment_length != data.size()) {
    zip.faults.push_back(std::to_string(data.size() - in.at - zip.comment.size()) +
                         " bytes after the end of the zip");
  }
  if (zip.disk != 0 || zip.directory_disk != 0 || disk_entries != entries) {
    zip.faults.push_back("a zip split over disks");
  }
  if (entries == 0xffff || directory_offset == 0xffffffff) {
    why = "a zip64 archive, which no bundle is";
    return false;
  }
  if (std::size_t{directory_offset} + directory_size != end) {
    zip.faults.push_back("the central directory does not end where the end record begins");
  }
  // Besides refusing the archive, this keeps the subtractions from end below from wrapping.
  if (directory_offset > end) {
    why = "the central directory lies outside the file";
    return false;
  }
  Reader record{data, directory_offset};
  for (std::size_t index = 0; index < entries; ++index) {
    if (end - record.at < kCentralSize || record.u32() != kCentralSignature) {
      why = "the central directory holds fewer entries than its end record counts";
      return false;
    }
    ZipEntry entry;
    entry.made_by = record.u16();
    entry.needed = record.u16();
    entry.flags = record.u16();
    entry.method = record.u16();
    entry.time = record.u16();
    entry.date = record.u16();
    entry.crc = record.u32();
    entry.compressed_size = record.u32();
    entry.size = record.u32();
    const std::size_t name_length = record.u16();
    const std::size_t extra_length = record.u16();
    const std::size_t comment = record.u16();
    entry.disk = record.u16();
    entry.internal_attributes = record.u16();
    entry.external_attributes = record.u32();
    entry.local_offset = record.u32();
    if (end - record.at < name_length + extra_length + comment) {
      why = "an entry of the central directory runs past its end";
      return false;
    }
    entry.name = record.text(name_length);
    entry.extra = record.text(extra_length);
    entry.comment = record.text(comment);
    // Done once the central fields are set; a local header that cannot be read refuses the whole
    // archive.
    if (!read_local(zip, entry, why)) return false;
    zip.entries.push_back(std::move(entry));
  }
  if (record.at != end) zip.faults.push_back("the central directory holds more than its entries");

  // Each local header must say what the central directory says.
  for (const ZipEntry& entry : zip.entries) {
    auto& faults = zip.faults;
    if (entry.local_name != entry.name) {
      faults.push_back(entry.name + ": the local header names it \"" + entry.local_name + "\"");
    }
    same_field(faults, entry, "version needed", entry.local_needed, entry.needed);
    same_field(faults, entry, "flags", entry.local_flags, entry.flags);
    same_field(faults, entry, "method", entry.local_method, entry.method);
    same_field(faults, entry, "time", entry.local_time, entry.time);
    same_field(faults, entry, "date", entry.local_date, entry.date);
    same_field(faults, entry, "CRC", entry.local_crc, entry.crc);
    same_field(faults, entry, "compressed size", entry.local_compressed_size,
               entry.compressed_size);
    same_field(faults, entry, "size", entry.local_size, entry.size);
    if (entry.local_extra != entry.extra) {
      faults.push_back(entry.name +
                       ": the local header's extra field is not the central directory's");
    }
    // Bit 0 marks encryption; bit 3 says the CRC and sizes follow the data.
    if (entry.flags & 0x0009) {
      faults.push_back(entry.name + ": encrypted or followed by a data descriptor (flags " +
                       std::to_string(entry.flags) + ")");
    }
  }
  // Every byte belongs to an entry, the central directory or the end record.
  std::vector<const ZipEntry*> by_offset;
  // These pointers hold only while zip.entries is left unchanged.
  for (const ZipEntry& entry : zip.entries) by_offset.push_back(&entry);
  std::sort(by_offset.begin(), by_offset.end(),
            [](const ZipEntry* a, const ZipEntry* b) { return a->local_offset < b->local_offset; });
  // The first byte not yet accounted for. An entry at 0 with a 5-byte name, no extra field and 10
  // data bytes moves it to 45; a next entry at 50 is then reported as 5 bytes outside any entry.
  std::size_t cursor = 0;
  for (const ZipEntry* entry : by_offset) {
    if (entry->local_offset != cursor) {
      zip.faults.push_back(entry->local_offset > cursor
                               ? std::to_string(entry->local_offset - cursor) +
                                     " bytes outside any entry at " + offset_text(cursor)
                               : entry->name + ": overlaps the entry before it");
    }
    // The maximum keeps an entry lying inside an earlier one from moving the cursor back.
    cursor = std::max(cursor, entry->data_offset + entry->compressed_size);
  }
  if (cursor != directory_offset) {
    zip.faults.push_back(directory_offset > cursor
                             ? std::to_string(directory_offset - cursor) +
                                   " bytes outside any entry at " + offset_text(cursor)
                             : "the central directory overlaps an entry");
  }
  return true;
}

// The entry must come from read_zip on this same archive, whose bytes its data offset refers to.
bool unpack(const ZipArchive& zip, const ZipEntry& entry, std::string& content, std::string& why) {
  const std::string packed = entry.compressed(zip.bytes);
  if (entry.method == 0) {
    content = packed;
  } else if (entry.method == 8) {
    content.assign(entry.size, '\0');
    z_stream stream{};
    // Negative window bits mean raw deflate, as zip stores it, without zlib's header and checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
      why = "zlib would not start";
      return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(content.data());
    stream.avail_out = static_cast<uInt>(content.size());
    const int status = inflate(&stream, Z_FINISH);
    // The stream must end, use all its input and fill the output exactly: data inflating to 9
    // bytes for a size of 10 is refused.
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0 && stream.avail_out == 0;
    // Comes before the test so that zlib's state is freed on failure too.
    inflateEnd(&stream);
    if (!whole) {
      why = "its deflated data does not unpack to its size";
      return false;
    }
  } else {
    why = "compressed by method " + std::to_string(entry.method) + ", not stored or deflated";
    return false;
  }
  // Decides for stored data; inflated content already has this length.
  if (content.size() != entry.size) {
    why = "its data is not its size";
    return false;
  }
  const auto crc =
      crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
  if (crc != entry.crc) {
    why = "its data does not have its CRC";
    return false;
  }
  return true;
}

}  // namespace packplug::release
