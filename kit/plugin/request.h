// What a behaviour sees of one Action call: the request's items, and the
// administrator flag of the user the calling thread acts for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/narrow_string.h"
#include "text/packed_list.h"

namespace packplug {

class Request {
 public:
  // Answers whether the calling thread's user is a local administrator.
  using AdministratorCheck = bool (*)();

  Request(const UnpackedList& items, AdministratorCheck administratorCheck)
      : items_(items), administratorCheck_(administratorCheck) {}

  // How many items to walk: the count the request announces, but no more
  // than its text can hold. A count can announce 2,147,483,647 items on a
  // short text; every item takes at least its ten-byte length field, so the
  // walk ends where the fields would run past the end of the text. Items
  // after that could only be empty (or, after a negative length read back,
  // repeat bytes already read).
  std::size_t Count() const {
    const std::size_t size = items_.Text().Length();
    const std::size_t fits =
        size > kFieldWidth ? (size - kFieldWidth + kFieldWidth - 1) / kFieldWidth : 0;
    const std::int32_t announced = items_.Count();
    if (announced <= 0) return 0;
    return static_cast<std::size_t>(announced) < fits ? static_cast<std::size_t>(announced) : fits;
  }
  // Item `index` (0-based) as the reading rules give it; empty past Count().
  ByteView Item(std::size_t index) const {
    return index < Count() ? items_.ItemView(static_cast<std::int64_t>(index)) : ByteView();
  }

  // for (ByteView item : request) walks items 0 to Count() - 1.
  class Iterator {
   public:
    Iterator(const Request& request, std::size_t index) : request_(&request), index_(index) {}
    ByteView operator*() const { return request_->Item(index_); }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }

   private:
    const Request* request_;
    std::size_t index_;
  };
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, Count()); }

  // Whether the user the calling thread acts for is a member of the local
  // Administrators group. Worked out at the first ask in this call, since
  // asking Windows costs most of a small call; a behaviour that never asks
  // never pays.
  bool UserIsAdministrator() const {
    if (administrator_ == Unknown::kYes) return true;
    if (administrator_ == Unknown::kNo) return false;
    const bool answer = administratorCheck_ != nullptr && administratorCheck_();
    administrator_ = answer ? Unknown::kYes : Unknown::kNo;
    return answer;
  }

  // The request as the reader read it, for a behaviour that needs more.
  const UnpackedList& Packed() const { return items_; }

 private:
  enum class Unknown { kNotAsked, kYes, kNo };
  const UnpackedList& items_;
  AdministratorCheck administratorCheck_;
  mutable Unknown administrator_ = Unknown::kNotAsked;
};

}  // namespace packplug
