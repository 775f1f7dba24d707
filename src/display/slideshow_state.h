#pragma once

#include <functional>
#include <shared_mutex>

#include "display/layout.h"
#include "geometry/orientation.h"

namespace orvanta {

/// The display orientation in force and one destination rectangle per table entry. The slideshow
/// loop owns it and alone changes it, on the main thread; the read-write lock keeps every
/// snapshot whole.
class SlideshowState {
 public:
  /// The two fields as read together under one hold of the read lock.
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

  /// Returns the orientation and the rectangle list, read under the read lock.
  [[nodiscard]] Snapshot GetState() const;

  /// Switches to `orientation` under the write lock, with the rectangles from `rectRule`, and
  /// logs the change; returns false, and changes and logs nothing, when `orientation` is already
  /// in force.
  bool UpdateDisplay(Orientation orientation, const std::function<RectList(Orientation)>& rectRule);

  /// Within one hold of the write lock runs `replaceTables`, then sets the rectangles to
  /// `rectRule` of the orientation in force. Neither callable may call back into the state.
  void RecalculateRects(const std::function<RectList(Orientation)>& rectRule,
                        const std::function<void()>& replaceTables);

 private:
  // Guards the two fields below: shared by GetState, exclusive by UpdateDisplay and
  // RecalculateRects. No other lock is taken while it is held.
  mutable std::shared_mutex mu_;
  Orientation orientation_;  // Guarded by mu_.
  RectList rects_;           // Guarded by mu_; the list itself is immutable once published.
};

}  // namespace orvanta
