#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace orvanta {

/// `value` rounded up to a multiple of `alignment` (a power of two or not).
[[nodiscard]] constexpr size_t alignedUp(size_t value, size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

/// Bytes on the heap that start at a 64-byte boundary, as SIMD code wants its rows; uninitialised.
/// `data()` is null when the memory could not be had.
class AlignedBuffer {
 public:
  static constexpr size_t kAlignment = 64;

  AlignedBuffer() = default;
  explicit AlignedBuffer(size_t bytes)
      : data_(static_cast<std::byte*>(::operator new(bytes, std::align_val_t{kAlignment}, std::nothrow))),
        size_(data_ ? bytes : 0) {}

  [[nodiscard]] std::byte* data() const { return data_.get(); }
  [[nodiscard]] size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(std::byte* bytes) const { ::operator delete(bytes, std::align_val_t{kAlignment}); }
  };
  std::unique_ptr<std::byte, Free> data_;
  size_t size_ = 0;
};

}  // namespace orvanta
