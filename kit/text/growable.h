// A growable array for code that goes into the plugin, the kit's text code
// included. The plugin is built without C++ exceptions, so the standard
// containers, which throw (or abort) when memory runs out, stay out of it:
// Append here reports a failed allocation by returning false, and everything
// appended before stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace packplug {

// Allocate is the allocation call, steerable by tests; it gives null when
// memory runs out, as malloc does. The memory is released with free().
template <typename T, void* (*Allocate)(std::size_t) = std::malloc>
class Growable {
 public:
  Growable() = default;
  Growable(const Growable&) = delete;
  Growable& operator=(const Growable&) = delete;
  Growable(Growable&& other) noexcept { Swap(other); }
  Growable& operator=(Growable&& other) noexcept {
    Growable(std::move(other)).Swap(*this);
    return *this;
  }
  ~Growable() {
    for (std::size_t index = 0; index < size_; ++index) items_[index].~T();
    std::free(items_);
  }

  // Adds a value at the end; false, changing nothing, when the array could
  // not grow.
  bool Append(T value) {
    if (size_ == capacity_ && !Grow()) return false;
    new (items_ + size_) T(std::move(value));
    ++size_;
    return true;
  }

  // Hands over the items' memory, to be released with free(), and leaves
  // the array empty; for items that need no destructor.
  T* Release() {
    static_assert(std::is_trivially_destructible<T>::value, "the items are not destroyed");
    size_ = 0;
    capacity_ = 0;
    return std::exchange(items_, nullptr);
  }

  std::size_t Size() const { return size_; }
  T* Data() { return items_; }
  const T* Data() const { return items_; }
  T& operator[](std::size_t index) { return items_[index]; }
  const T& operator[](std::size_t index) const { return items_[index]; }

 private:
  // Doubles the room, from eight items; false when the size would not fit
  // in memory or the allocation failed.
  bool Grow() {
    const std::size_t capacity = capacity_ == 0 ? 8 : capacity_ * 2;
    if (capacity < capacity_ || capacity > SIZE_MAX / sizeof(T)) return false;
    T* const items = static_cast<T*>(Allocate(capacity * sizeof(T)));
    if (items == nullptr) return false;
    for (std::size_t index = 0; index < size_; ++index) {
      new (items + index) T(std::move(items_[index]));
      items_[index].~T();
    }
    std::free(items_);
    items_ = items;
    capacity_ = capacity;
    return true;
  }

  void Swap(Growable& other) noexcept {
    std::swap(items_, other.items_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  T* items_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace packplug
