#include "display/slideshow_state.h"

#include <mutex>
#include <utility>

#include "base/log.h"

namespace orvanta {

SlideshowState::SlideshowState(Orientation orientation, RectList rects)
    : orientation_(orientation), rects_(std::move(rects)) {}

SlideshowState::Snapshot SlideshowState::GetState() const {
  std::shared_lock lock(mu_);
  return Snapshot{.orientation = orientation_, .rects = rects_};
}

bool SlideshowState::UpdateDisplay(Orientation orientation, const std::function<RectList(Orientation)>& rectRule) {
  std::unique_lock lock(mu_);
  if (orientation == orientation_) return false;
  const Orientation old = orientation_;
  orientation_ = orientation;
  rects_ = rectRule(orientation);
  // Logged while the lock is held, so change lines appear in the order of the changes.
  logf("🔄 Display-Rotation geändert: {} -> {} (Winkel: {}°)", old, orientation, drawingAngle(orientation));
  return true;
}

void SlideshowState::RecalculateRects(const std::function<RectList(Orientation)>& rectRule,
                                      const std::function<void()>& replaceTables) {
  std::unique_lock lock(mu_);
  replaceTables();
  rects_ = rectRule(orientation_);
}

}  // namespace orvanta
