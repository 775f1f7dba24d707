/*
 * Converts between quarter-turn numbers and orientations and derives the angle for drawing, which
 * is 0 for videos whose file name marks them as already turned.
 */
#include "display/orientation.h"

#include <string>

#include "base/format.h"

namespace orvanta {

std::optional<Orientation> orientationFromQuarterTurns(long long turns) {
  if (turns < 0 || turns > 3) return std::nullopt;
  return static_cast<Orientation>(turns);
}

int quarterTurns(Orientation orientation) { return static_cast<int>(orientation); }

// One quarter turn gives 360 - 90 = 270; the remainder brings 360 for no turn back to 0.
int drawingAngle(Orientation orientation) { return (360 - 90 * quarterTurns(orientation)) % 360; }

bool turnsSideways(Orientation orientation) {
  return orientation == Orientation::Clockwise90 || orientation == Orientation::Clockwise270;
}

bool isPreRotatedVideoPath(std::string_view path) {
  // Only the file name counts, so a directory such as "set_1.old/" does not match.
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const std::string name = asciiLower(path);
  for (std::string_view marker : {"_1.", "_2.", "_3."}) {
    if (name.find(marker) != std::string::npos) return true;
  }
  return false;
}

int videoRotationFor(Orientation orientation, std::string_view path) {
  return isPreRotatedVideoPath(path) ? 0 : drawingAngle(orientation);
}

}  // namespace orvanta
