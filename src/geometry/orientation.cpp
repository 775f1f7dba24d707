/*
 * Maps quarter-turn counts to orientations and back by plain casts, so the enumerators must keep
 * the values 0 to 3.
 */
#include "geometry/orientation.h"

namespace orvanta {

std::optional<Orientation> orientationFromQuarterTurns(long long turns) {
  if (turns < 0 || turns > 3) return std::nullopt;
  return static_cast<Orientation>(turns);
}

int quarterTurns(Orientation orientation) { return static_cast<int>(orientation); }

int drawingAngle(Orientation orientation) { return 90 * quarterTurns(inverse(orientation)); }

bool turnsSideways(Orientation orientation) {
  return orientation == Orientation::Clockwise90 || orientation == Orientation::Clockwise270;
}

Orientation inverse(Orientation orientation) {
  // The modulo brings Upright back to 0: (4 - 0) % 4 = 0, while one turn becomes 3.
  return static_cast<Orientation>((4 - quarterTurns(orientation)) % 4);
}

}  // namespace orvanta
