// A Windows program's Authenticode signature, as far as a release verifier
// needs it: the PE digest of the file's own bytes, the digest its signature
// signs, and the signature carried over to an unsigned twin.
#pragma once

#include <string>

namespace packplug::release {

struct PeLayout {
  std::size_t checksum = 0;        // offset of the optional header's CheckSum
  std::size_t security_entry = 0;  // offset of the certificate table's directory entry
  std::size_t table_offset = 0;    // the certificate table, 0 when unsigned
  std::size_t table_size = 0;
};

// False when BYTES is no PE image these offsets can be read from.
bool pe_layout(const std::string& bytes, PeLayout& layout);

// The SHA-256 Authenticode digest of a PE image (hex): every byte but the
// CheckSum, the certificate table's entry and the table itself; an
// unsigned image padded to 8 bytes, as a signer pads it.
std::string authenticode_digest(const std::string& bytes, const PeLayout& layout);

// What the signature of a signed image says it signs.
struct SignedDigest {
  bool read = false;
  std::string algorithm;  // "sha256", or the OID of another
  std::string digest;     // hex
  std::string why;        // when not read
};
SignedDigest signed_digest(const std::string& bytes, const PeLayout& layout);

// UNSIGNED with the certificate table of SIGNED attached, as a signer
// writes it: padded to 8 bytes, the table's entry set, the CheckSum again.
std::string attach_signature(const std::string& unsigned_image, const PeLayout& unsigned_layout,
                             const std::string& signed_image, const PeLayout& signed_layout);

}  // namespace packplug::release
