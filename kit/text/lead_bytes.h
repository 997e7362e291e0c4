// Lead-byte recognition for the multibyte-aware copy and comparison.
//
// The plugin reads text in the process's ANSI code page. In a double-byte code
// page some byte values start a two-byte character; every multibyte-aware
// operation asks this seam which ones. Tests install a table of their own.
#pragma once

#include <cstdint>

namespace packplug {

// One bit for each byte value: set when the byte leads a two-byte character.
struct LeadByteTable {
  std::uint32_t bits[8];
  // The most bytes one character takes; 0 or 1 for a single-byte code page.
  std::uint32_t maxCharSize;

  bool SingleByte() const { return maxCharSize <= 1; }
  bool IsLead(unsigned char byte) const { return ((bits[byte / 32] >> (byte % 32)) & 1u) != 0; }
  bool HasLeadBytes() const {
    std::uint32_t any = 0;
    for (std::uint32_t word : bits) any |= word;
    return any != 0;
  }
  void SetLead(unsigned char byte) { bits[byte / 32] |= 1u << (byte % 32); }
};

// The table of the code page that multibyte-aware operations use now.
LeadByteTable CurrentLeadBytes();

// Replaces the table for tests; null restores the platform's own.
void SetLeadBytesForTesting(const LeadByteTable* table);

}  // namespace packplug
