#include "authenticode.h"

#include <cstdint>
#include <vector>

#include "sha256.h"

namespace packplug::release {
namespace {

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// One DER element: its tag and body within `bytes`.
struct Der {
  unsigned tag = 0;
  std::size_t body = 0;
  std::size_t length = 0;
  std::size_t end() const { return body + length; }
};
bool der_at(const std::string& bytes, std::size_t at, std::size_t limit, Der& out) {
  if (at + 2 > limit) return false;
  out.tag = static_cast<unsigned char>(bytes[at]);
  std::size_t length = static_cast<unsigned char>(bytes[at + 1]);
  std::size_t body = at + 2;
  if (length & 0x80) {
    const std::size_t count = length & 0x7f;
    if (count == 0 || count > 4 || body + count > limit) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      length = length << 8 | static_cast<unsigned char>(bytes[body + i]);
    }
    body += count;
  }
  if (body > limit || limit - body < length) return false;
  out.body = body;
  out.length = length;
  return true;
}
// The children of a constructed element.
std::vector<Der> children(const std::string& bytes, const Der& parent) {
  std::vector<Der> out;
  for (std::size_t at = parent.body; at < parent.end();) {
    Der child;
    if (!der_at(bytes, at, parent.end(), child)) return {};
    out.push_back(child);
    at = child.end();
  }
  return out;
}

const std::string kSignedData("\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02", 9);
const std::string kIndirectData("\x2b\x06\x01\x04\x01\x82\x37\x02\x01\x04", 10);
const std::string kSha256("\x60\x86\x48\x01\x65\x03\x04\x02\x01", 9);

std::string body_of(const std::string& bytes, const Der& element) {
  return bytes.substr(element.body, element.length);
}

}  // namespace

bool pe_layout(const std::string& bytes, PeLayout& layout) {
  layout = PeLayout{};
  if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  const std::size_t pe = u32_at(bytes, 0x3c);
  if (pe > bytes.size() || bytes.size() - pe < 24 + 2 ||
      bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
    return false;
  }
  const std::size_t optional = pe + 24;
  const unsigned magic = static_cast<unsigned char>(bytes[optional]) |
                         static_cast<unsigned>(static_cast<unsigned char>(bytes[optional + 1]))
                             << 8;
  std::size_t directories = 0;
  if (magic == 0x10b) {
    directories = optional + 96;
  } else if (magic == 0x20b) {
    directories = optional + 112;
  } else {
    return false;
  }
  layout.checksum = optional + 64;
  layout.security_entry = directories + 4 * 8;
  if (layout.security_entry + 8 > bytes.size()) return false;
  layout.table_offset = u32_at(bytes, layout.security_entry);
  layout.table_size = u32_at(bytes, layout.security_entry + 4);
  if (layout.table_size == 0) {
    layout.table_offset = 0;
  } else if (layout.table_offset < layout.security_entry + 8 ||
             layout.table_offset > bytes.size() ||
             bytes.size() - layout.table_offset < layout.table_size) {
    return false;
  }
  return true;
}

std::string authenticode_digest(const std::string& bytes, const PeLayout& layout) {
  const std::string_view all(bytes);
  Sha256 sha;
  sha.update(all.substr(0, layout.checksum));
  sha.update(all.substr(layout.checksum + 4, layout.security_entry - layout.checksum - 4));
  const std::size_t end = layout.table_size ? layout.table_offset : bytes.size();
  sha.update(all.substr(layout.security_entry + 8, end - layout.security_entry - 8));
  if (!layout.table_size && bytes.size() % 8) sha.update(std::string(8 - bytes.size() % 8, '\0'));
  const auto digest = sha.finish();
  return hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

SignedDigest signed_digest(const std::string& bytes, const PeLayout& layout) {
  SignedDigest out;
  if (!layout.table_size) {
    out.why = "not signed";
    return out;
  }
  // WIN_CERTIFICATE: length, revision, type (2: PKCS#7), then the DER.
  const std::size_t limit = layout.table_offset + layout.table_size;
  Der content;
  if (layout.table_size < 8 || !der_at(bytes, layout.table_offset + 8, limit, content) ||
      content.tag != 0x30) {
    out.why = "its certificate table holds no PKCS#7 signature";
    return out;
  }
  // ContentInfo { signedData, [0] SignedData { version, digests, ContentInfo {
  //   SpcIndirectData, [0] SpcIndirectDataContent { data, DigestInfo } } } }
  auto info = children(bytes, content);
  if (info.size() < 2 || body_of(bytes, info[0]) != kSignedData || info[1].tag != 0xa0) {
    out.why = "its signature is not PKCS#7 signed data";
    return out;
  }
  auto wrapped = children(bytes, info[1]);
  auto signed_data = wrapped.empty() ? std::vector<Der>{} : children(bytes, wrapped[0]);
  auto inner = signed_data.size() < 3 ? std::vector<Der>{} : children(bytes, signed_data[2]);
  if (inner.size() < 2 || body_of(bytes, inner[0]) != kIndirectData || inner[1].tag != 0xa0) {
    out.why = "its signature signs no Authenticode content";
    return out;
  }
  auto indirect_wrap = children(bytes, inner[1]);
  auto indirect = indirect_wrap.empty() ? std::vector<Der>{} : children(bytes, indirect_wrap[0]);
  auto digest_info = indirect.size() < 2 ? std::vector<Der>{} : children(bytes, indirect[1]);
  auto algorithm = digest_info.size() < 2 ? std::vector<Der>{} : children(bytes, digest_info[0]);
  if (algorithm.empty() || digest_info[1].tag != 0x04) {
    out.why = "its signature's digest cannot be read";
    return out;
  }
  const std::string oid = body_of(bytes, algorithm[0]);
  out.algorithm = oid == kSha256 ? "sha256" : "OID " + hex(oid);
  out.digest = hex(body_of(bytes, digest_info[1]));
  out.read = true;
  return out;
}

std::string attach_signature(const std::string& unsigned_image, const PeLayout& unsigned_layout,
                             const std::string& signed_image, const PeLayout& signed_layout) {
  std::string out = unsigned_image;
  out.append((8 - out.size() % 8) % 8, '\0');
  const std::size_t table = out.size();
  out += signed_image.substr(signed_layout.table_offset, signed_layout.table_size);
  put_u32(out, unsigned_layout.security_entry, static_cast<std::uint32_t>(table));
  put_u32(out, unsigned_layout.security_entry + 4,
          static_cast<std::uint32_t>(signed_layout.table_size));
  // The PE checksum: 16-bit words summed with carries folded, CheckSum itself
  // as zero, plus the length.
  put_u32(out, unsigned_layout.checksum, 0);
  std::uint64_t sum = 0;
  for (std::size_t at = 0; at < out.size(); at += 2) {
    std::uint32_t word = static_cast<unsigned char>(out[at]);
    if (at + 1 < out.size()) word |= std::uint32_t{static_cast<unsigned char>(out[at + 1])} << 8;
    sum += word;
    sum = (sum & 0xffff) + (sum >> 16);
  }
  sum = (sum & 0xffff) + (sum >> 16);
  put_u32(out, unsigned_layout.checksum, static_cast<std::uint32_t>(sum + out.size()));
  return out;
}

}  // namespace packplug::release
