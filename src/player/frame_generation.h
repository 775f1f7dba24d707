#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <optional>

#include "geometry/orientation.h"

namespace orvanta {

/// What one pass of the loop draws, in the terms that can change from one pass to the next.
/// Two passes with equal keys draw the same pixels.
struct DrawnFrameKey {
  Orientation orientation = Orientation::Upright;
  int current = 0;
  int next = 0;
  /// The serials of the textures drawn (`textureSerial`), 0 for none.
  std::uint64_t currentTexture = 0;
  std::uint64_t nextTexture = 0;
  std::uint64_t qrTexture = 0;
  /// The next picture's opacity during a cross-fade, as drawn.
  std::optional<Uint8> fadeAlpha;
  /// Frames drawn so far into the textures of the current and next items when they are videos.
  std::uint64_t currentFrames = 0;
  std::uint64_t nextFrames = 0;
  /// The last frame of a video that ended, under the current item while that comes in at `inAlpha`.
  std::uint64_t heldTexture = 0;
  std::optional<Uint8> inAlpha;
  /// Test mode's full-screen colour as 0xRRGGBBAA; 0 outside test mode.
  std::uint32_t testColour = 0;

  friend bool operator==(const DrawnFrameKey&, const DrawnFrameKey&) = default;
};

/// The loop's frame generation: moves on with every pass whose frame differs from the pass
/// before, so that whoever reads the drawn frames (the live view) can tell a still screen from
/// a new frame without looking at the pixels. Main thread only.
class FrameGeneration {
 public:
  /// Notes a change the key of the next pass may not show (a new list, the display made again,
  /// a new orientation); that pass moves the generation on.
  void markChanged() { changed_ = true; }

  /// Takes the key of the frame this pass draws and gives its generation: the last one when
  /// nothing changed since the last pass, else the next.
  std::uint64_t observe(const DrawnFrameKey& key);

 private:
  std::optional<DrawnFrameKey> last_;
  bool changed_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace orvanta
