// Heap memory for the text code's own use: released with free(), never
// throwing. Not part of the text types' interface.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace packplug {

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

// A heap buffer being filled before it becomes a NarrowString.
class ByteBuffer {
 public:
  // data() is null when the allocation failed.
  explicit ByteBuffer(std::size_t size) : bytes_(static_cast<char*>(std::malloc(size))) {}
  char* data() const { return bytes_.get(); }
  char* Release() { return bytes_.release(); }

 private:
  std::unique_ptr<char, FreeDeleter> bytes_;
};

}  // namespace packplug
