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

  // How many items to walk: the count the request announces, but only as
  // far as the reader got before it passed the end of the text (or came
  // round to a field it had read). A count can announce 2,147,483,647 items
  // on a short text; the items past its end are all empty, and the walk
  // does not visit them.
  std::size_t Count() const { return static_cast<std::size_t>(items_.ItemsRead()); }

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
    if (administrator_ == Asked::kYes) return true;
    if (administrator_ == Asked::kNo) return false;
    const bool answer = administratorCheck_ != nullptr && administratorCheck_();
    administrator_ = answer ? Asked::kYes : Asked::kNo;
    return answer;
  }

  // The request as the reader read it, for a behaviour that needs more.
  const UnpackedList& Packed() const { return items_; }

 private:
  enum class Asked { kNotYet, kYes, kNo };
  const UnpackedList& items_;
  AdministratorCheck administratorCheck_;
  mutable Asked administrator_ = Asked::kNotYet;
};

}  // namespace packplug
