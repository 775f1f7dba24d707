/*
 * Keeps the orientation and the rectangle list in step, using rules the caller passes in. A new
 * orientation recomputes the rectangles; new tables are installed first, and the rectangles then
 * follow for the unchanged orientation.
 */
#include "display/slideshow_state.h"

#include <utility>

#include "base/log.h"

namespace orvanta {

SlideshowState::SlideshowState(Orientation orientation, RectList rects)
    : orientation_(orientation), rects_(std::move(rects)) {}

SlideshowState::Snapshot SlideshowState::GetState() const {
  return Snapshot{.orientation = orientation_, .rects = rects_};
}

bool SlideshowState::UpdateDisplay(Orientation orientation, const std::function<RectList(Orientation)>& rectRule) {
  if (orientation == orientation_) return false;
  // Saved for the log line, because the member is overwritten before it is written.
  const Orientation old = orientation_;
  orientation_ = orientation;
  rects_ = rectRule(orientation);
  logf("🔄 Display-Rotation geändert: {} -> {} (Winkel: {}°)", old, orientation, drawingAngle(orientation));
  return true;
}

void SlideshowState::RecalculateRects(const std::function<RectList(Orientation)>& rectRule,
                                      const std::function<void()>& replaceTables) {
  replaceTables();
  rects_ = rectRule(orientation_);
}

}  // namespace orvanta
