#include "display/slideshow_state.h"

#include <mutex>
#include <utility>

#include "base/log.h"

namespace orvanta {

SlideshowState::SlideshowState(int display, double angle, RectList rects)
    : currentDisplay_(display), rotationAngle_(angle), rects_(std::move(rects)) {}

SlideshowState::Snapshot SlideshowState::GetState() const {
  std::shared_lock lock(mu_);
  return Snapshot{.display = currentDisplay_, .rects = rects_, .angle = rotationAngle_};
}

bool SlideshowState::UpdateDisplay(int display, const std::function<double(int)>& angleRule,
                                   const std::function<RectList(int)>& rectRule) {
  std::unique_lock lock(mu_);
  if (display == currentDisplay_) return false;
  const int oldDisplay = currentDisplay_;
  currentDisplay_ = display;
  rotationAngle_ = angleRule(display);
  rects_ = rectRule(display);
  // Logged while the lock is held, so change lines appear in the order of the changes.
  logf("🔄 Display-Rotation geändert: {} -> {} (Winkel: {:.0f}°)", oldDisplay, display, rotationAngle_);
  return true;
}

void SlideshowState::RecalculateRects(const std::function<RectList(int)>& rectRule,
                                      const std::function<void()>& replaceTables) {
  std::unique_lock lock(mu_);
  replaceTables();
  rects_ = rectRule(currentDisplay_);
}

}  // namespace orvanta
