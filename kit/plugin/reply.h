// The items Action answers with, as the behaviour builds them.
#pragma once

#include <cstddef>
#include <utility>

#include "text/growable.h"
#include "text/narrow_string.h"

namespace packplug {

// Any number of items, each either borrowing bytes that outlive the call
// (the request's own, or static text) or owning bytes computed for the
// reply. Nothing here throws: when memory runs out, for an item or for the
// list itself, the reply is Failed() and Action answers a null BSTR, as it
// does for any allocation that fails.
class Reply {
 public:
  Reply() = default;
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept = default;

  // An item borrowed from the request or from static text.
  void Add(ByteView borrowed) {
    if (!items_.Append(borrowed)) failed_ = true;
  }
  // An item computed for the reply, which the reply keeps. Its bytes stay
  // where they are when the reply grows or moves, so the view stays valid.
  void Add(NarrowString computed) {
    if (computed.AllocationFailed()) {
      failed_ = true;
      return;
    }
    const ByteView view = computed.View();
    if (!owned_.Append(std::move(computed)) || !items_.Append(view)) failed_ = true;
  }

  // A reply that failed, for a behaviour whose own allocation failed.
  static Reply FailedReply() {
    Reply reply;
    reply.failed_ = true;
    return reply;
  }

  bool Failed() const { return failed_; }
  const ByteView* Items() const { return items_.Data(); }
  std::size_t Count() const { return items_.Size(); }

 private:
  Growable<ByteView> items_;
  Growable<NarrowString> owned_;
  bool failed_ = false;
};

}  // namespace packplug
