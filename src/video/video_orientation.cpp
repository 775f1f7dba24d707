/*
 * Decides how far mpv must turn a video, going by a marker in its file name, and writes the
 * orientation for the overlay script.
 */
#include "video/video_orientation.h"

#include "base/format.h"

namespace orvanta {

bool isPreRotatedVideoPath(std::string_view path) {
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const std::string name = asciiLower(path);
  // The dot belongs to the marker: "clip_1.mp4" matches, "clip_10.mp4" does not.
  for (std::string_view marker : {"_1.", "_2.", "_3."}) {
    if (name.find(marker) != std::string::npos) return true;
  }
  return false;
}

int videoRotationFor(Orientation orientation, std::string_view path) {
  return isPreRotatedVideoPath(path) ? 0 : drawingAngle(orientation);
}

std::string overlayOrientationText(Orientation orientation) { return std::to_string(quarterTurns(orientation)); }

}  // namespace orvanta
