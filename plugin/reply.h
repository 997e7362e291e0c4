// The items Action answers with, as the behaviour builds them.
#pragma once

#include <cstddef>

#include "text/narrow_string.h"

namespace pellomark {

// Each item either borrows bytes that outlive the call (the request's own,
// or static text) or owns bytes computed for the reply. Nothing here throws:
// when a computed item failed to allocate, or more than kMaxItems are added,
// the reply is Failed() and Action answers a null BSTR, as it does for any
// allocation that fails.
class Reply {
 public:
  static constexpr std::size_t kMaxItems = 16;

  Reply() = default;
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept = default;

  // An item borrowed from the request or from static text.
  void Add(ByteView borrowed) {
    if (count_ == kMaxItems) {
      failed_ = true;
      return;
    }
    items_[count_++] = borrowed;
  }
  // An item computed for the reply, which the reply keeps.
  void Add(NarrowString computed) {
    if (count_ == kMaxItems || computed.AllocationFailed()) {
      failed_ = true;
      return;
    }
    owned_[count_] = static_cast<NarrowString&&>(computed);
    // A moved value keeps its buffer, so this view stays valid when the
    // reply itself is moved.
    items_[count_] = owned_[count_].View();
    ++count_;
  }

  bool Failed() const { return failed_; }
  const ByteView* Items() const { return items_; }
  std::size_t Count() const { return count_; }

 private:
  ByteView items_[kMaxItems];
  NarrowString owned_[kMaxItems];
  std::size_t count_ = 0;
  bool failed_ = false;
};

}  // namespace pellomark
