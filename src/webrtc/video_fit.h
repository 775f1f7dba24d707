#pragma once

namespace orvanta {

/// A picture size in pixels.
struct VideoSize {
  int width = 0;
  int height = 0;

  /// Sizes compare by width and height.
  friend bool operator==(const VideoSize&, const VideoSize&) = default;
};

/// The size a `source` picture is encoded at: scaled down to fit inside `bound` keeping its
/// aspect ratio, never scaled up, each side rounded down to an even number (at least 2), as
/// the I420 chroma planes need.
[[nodiscard]] VideoSize fitVideoSize(VideoSize source, VideoSize bound);

}  // namespace orvanta
