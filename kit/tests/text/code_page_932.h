// Double-byte behaviour for tests: installs the lead bytes of code page 932
// for the life of the object.
#pragma once

#include "text/lead_bytes.h"

namespace packplug {

class CodePage932 {
 public:
  CodePage932() {
    for (int byte = 0x81; byte <= 0x9F; ++byte) table_.SetLead(static_cast<unsigned char>(byte));
    for (int byte = 0xE0; byte <= 0xFC; ++byte) table_.SetLead(static_cast<unsigned char>(byte));
    table_.maxCharSize = 2;
    SetLeadBytesForTesting(&table_);
  }
  ~CodePage932() { SetLeadBytesForTesting(nullptr); }
  CodePage932(const CodePage932&) = delete;
  CodePage932& operator=(const CodePage932&) = delete;

 private:
  LeadByteTable table_{};
};

}  // namespace packplug
