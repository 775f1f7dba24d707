#pragma once

#include <SDL2/SDL.h>

#include <memory>
#include <span>
#include <vector>

#include "geometry/orientation.h"

namespace orvanta {

/// The width `W` and height `H` of an item's picture in pixels (1920 × 1080 stands in for videos).
struct ImageSize {
  /// Width in pixels.
  double W = 0;
  /// Height in pixels.
  double H = 0;
};

/// Whether the full-screen test mode is on; it adds a debug line per computed rectangle.
enum class TestMode { Off, On };

/// One destination rectangle per table entry, by table index. A published list is never changed,
/// so a reader may keep using a list it obtained earlier.
using RectList = std::shared_ptr<const std::vector<SDL_Rect>>;

/// Computes a new list with one rectangle per entry of `sizes` that fits the picture, once turned
/// for `orientation`, into the screen of `screenWidth` × `screenHeight` and centres it; with
/// `testMode` on it writes one "Rect[...]" debug line per entry.
[[nodiscard]] RectList computeItemRects(Orientation orientation, int screenWidth, int screenHeight,
                                        std::span<const ImageSize> sizes, TestMode testMode);

}  // namespace orvanta
