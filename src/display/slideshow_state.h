#pragma once

#include <functional>

#include "display/layout.h"
#include "geometry/orientation.h"

namespace orvanta {

/// The display orientation in force and one destination rectangle per table entry. The slideshow
/// loop owns it and alone reads and changes it, on the main thread.
class SlideshowState {
 public:
  /// The two fields, read together.
  struct Snapshot {
    /// The display orientation in force.
    Orientation orientation = Orientation::Upright;
    /// One destination rectangle per table entry.
    RectList rects;
  };

  /// Creates the state for `orientation` and `rects`.
  SlideshowState(Orientation orientation, RectList rects);

  SlideshowState(const SlideshowState&) = delete;
  SlideshowState& operator=(const SlideshowState&) = delete;

  /// Returns the orientation and the rectangle list.
  [[nodiscard]] Snapshot GetState() const;

  /// Switches to `orientation`, with the rectangles from `rectRule`, and logs the change; returns
  /// false, and changes and logs nothing, when `orientation` is already in force.
  bool UpdateDisplay(Orientation orientation, const std::function<RectList(Orientation)>& rectRule);

  /// Runs `replaceTables`, then sets the rectangles to `rectRule` of the orientation in force.
  void RecalculateRects(const std::function<RectList(Orientation)>& rectRule,
                        const std::function<void()>& replaceTables);

 private:
  Orientation orientation_;
  RectList rects_;  // the list itself is immutable once made
};

}  // namespace orvanta
