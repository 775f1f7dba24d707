#pragma once

#include <optional>

#include <fmt/format.h>

namespace orvanta {

/// How the panel is mounted: turned clockwise by 0 to 3 quarter turns, as the `-display` option
/// and the orientation file give it. Pictures, QR codes and videos are drawn turned back by
/// `drawingAngle`. Formatted, it prints its quarter turns, as the log lines have it.
enum class Orientation { Upright = 0, Clockwise90 = 1, Clockwise180 = 2, Clockwise270 = 3 };

/// The orientation of `turns` quarter turns; none unless `turns` lies between 0 and 3.
[[nodiscard]] std::optional<Orientation> orientationFromQuarterTurns(long long turns);

/// The clockwise quarter turns of `orientation`, 0 to 3.
[[nodiscard]] int quarterTurns(Orientation orientation);

/// The clockwise angle in degrees by which pictures, QR codes and videos are turned for
/// `orientation`: (360 - 90 · turns) mod 360, so 0, 270, 180 and 90.
[[nodiscard]] int drawingAngle(Orientation orientation);

/// Whether `orientation` turns what is drawn by a quarter, so its width runs along the screen's
/// height.
[[nodiscard]] bool turnsSideways(Orientation orientation);

/// The turn that undoes `orientation`: a picture turned clockwise by the quarter turns of both
/// is upright again. Turning by `inverse(orientation)` is turning by its drawing angle.
[[nodiscard]] Orientation inverse(Orientation orientation);

}  // namespace orvanta

/// Prints the quarter turns.
template <>
struct fmt::formatter<orvanta::Orientation> : fmt::formatter<int> {
  template <typename FormatContext>
  auto format(orvanta::Orientation orientation, FormatContext& ctx) const {
    return fmt::formatter<int>::format(orvanta::quarterTurns(orientation), ctx);
  }
};
