#pragma once

namespace orvanta {

/// The size of a block of pixels: a screen, a picture as decoded or streamed, a render target.
struct PixelSize {
  int width = 0;
  int height = 0;

  /// Sizes compare by width and height.
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

}  // namespace orvanta
