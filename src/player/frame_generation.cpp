/*
 * Raises the frame number on the first pass, a changed key or a mark.
 */
#include "player/frame_generation.h"

namespace orvanta {

std::uint64_t FrameGeneration::observe(const DrawnFrameKey& key) {
  if (changed_ || !last_ || *last_ != key) ++generation_;
  changed_ = false;
  last_ = key;
  return generation_;
}

}  // namespace orvanta
