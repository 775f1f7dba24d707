#pragma once

#include <string>
#include <string_view>

#include "geometry/orientation.h"

namespace orvanta {

/// Whether a video file was made in the panel's orientation already: its last path element,
/// lower-cased, contains "_1.", "_2." or "_3.".
[[nodiscard]] bool isPreRotatedVideoPath(std::string_view path);

/// mpv's video-rotate in degrees for the video at `path` on a panel of `orientation`: 0 for a
/// pre-rotated video, else the drawing angle.
[[nodiscard]] int videoRotationFor(Orientation orientation, std::string_view path);

/// `orientation` as the QR overlay script reads it, in its qr_overlay-display option and its
/// qr_overlay-orientation message: the quarter turns as one decimal digit.
[[nodiscard]] std::string overlayOrientationText(Orientation orientation);

}  // namespace orvanta
