#pragma once

#include <functional>
#include <shared_mutex>

#include "display/layout.h"

namespace orvanta {

/// The display orientation in force, its drawing angle and one destination rectangle per table
/// entry, shared between the slideshow loop and the command threads under a read-write lock.
class SlideshowState {
 public:
  /// The three fields as read together under one hold of the read lock.
  struct Snapshot {
    /// The display orientation in force, 0 to 3.
    int display = 0;
    /// One destination rectangle per table entry.
    RectList rects;
    /// The drawing angle in degrees, clockwise.
    double angle = 0;
  };

  /// Creates the state for the orientation `display`, its drawing angle `angle` and `rects`.
  SlideshowState(int display, double angle, RectList rects);

  SlideshowState(const SlideshowState&) = delete;
  SlideshowState& operator=(const SlideshowState&) = delete;

  /// Returns the orientation, the rectangle list and the angle, read under the read lock.
  [[nodiscard]] Snapshot GetState() const;

  /// Switches to the orientation `display` under the write lock, taking the angle from
  /// `angleRule` and the rectangles from `rectRule`, and logs the change; returns false, and
  /// changes and logs nothing, when `display` is already in force.
  bool UpdateDisplay(int display, const std::function<double(int)>& angleRule,
                     const std::function<RectList(int)>& rectRule);

  /// Within one hold of the write lock runs `replaceTables`, then sets the rectangles to
  /// `rectRule` of the orientation in force. Neither callable may call back into the state.
  void RecalculateRects(const std::function<RectList(int)>& rectRule,
                        const std::function<void()>& replaceTables);

 private:
  // Guards the three fields below: shared by GetState, exclusive by UpdateDisplay and
  // RecalculateRects. No other lock is taken while it is held.
  mutable std::shared_mutex mu_;
  int currentDisplay_;    // Guarded by mu_.
  double rotationAngle_;  // Guarded by mu_; always the angle of currentDisplay_.
  RectList rects_;        // Guarded by mu_; the list itself is immutable once published.
};

}  // namespace orvanta
