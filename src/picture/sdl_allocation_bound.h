#pragma once

#include <cstddef>

namespace orvanta {

/// While it lives, refuses on the calling thread every single allocation that SDL and SDL_image
/// ask of SDL's allocator beyond `maxBytes`, before any memory is taken: a decoder that believes
/// a size no header reader saw gets nothing instead. Other threads are not bounded; bounds on one
/// thread nest, the tighter one applying.
class SdlAllocationBound {
 public:
  explicit SdlAllocationBound(size_t maxBytes);
  ~SdlAllocationBound();
  SdlAllocationBound(const SdlAllocationBound&) = delete;
  SdlAllocationBound& operator=(const SdlAllocationBound&) = delete;

  /// Whether an allocation was refused since this bound was set.
  [[nodiscard]] bool refused() const;

 private:
  size_t outerLimit_;
  bool outerRefused_;
};

}  // namespace orvanta
