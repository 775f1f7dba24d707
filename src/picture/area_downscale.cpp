/*
 * Shrinks a picture in two passes while its rows arrive. Each pushed row is averaged across the
 * columns into a ring of float rows, and an output row is averaged from that ring once the last
 * source row it needs is in. The weights for both directions are worked out once, in the
 * constructor. Rows must come from top to bottom, and the pixels should be taken only when
 * `complete()` holds, because taking them moves the output away. Equal sizes skip the averaging
 * and copy the rows.
 */
#include "picture/area_downscale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace orvanta {
namespace {

// Rounds an accumulated channel to a byte.
uint8_t toByte(float value) { return static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f)); }

}  // namespace

// Works in two passes, because the stride of the weight table is the largest tap count, which is
// known only after every box has been measured.
AreaWeights areaWeights(int sourceSide, int targetSide) {
  const double ratio = static_cast<double>(sourceSide) / targetSide;
  // The extra width grows from 0 at ratio 1 to one source pixel at ratio 2 and above. From 3 to 2
  // the ratio is 1.5, so the box is 1.5 + 0.5 = 2 wide and half of it is 1.
  const double halfBox = (ratio + std::clamp(ratio - 1.0, 0.0, 1.0)) / 2;
  struct Span {
    double low, high;
    int first, last;
  };
  std::vector<Span> spans;
  AreaWeights w;
  for (int d = 0; d < targetSide; ++d) {
    const double centre = (d + 0.5) * ratio;
    Span span{std::max(0.0, centre - halfBox), std::min(static_cast<double>(sourceSide), centre + halfBox), 0, 0};
    span.first = std::min(static_cast<int>(span.low), sourceSide - 1);
    // Rounding up and stepping back leaves out a pixel the box merely touches: a box ending at 2.0
    // has pixel 1 as its last.
    span.last = std::clamp(static_cast<int>(std::ceil(span.high)) - 1, span.first, sourceSide - 1);
    spans.push_back(span);
    w.taps = std::max(w.taps, span.last - span.first + 1);
  }
  w.first.resize(static_cast<size_t>(targetSide));
  w.weights.assign(static_cast<size_t>(targetSide) * static_cast<size_t>(w.taps), 0.0f);
  for (int d = 0; d < targetSide; ++d) {
    const Span& span = spans[d];
    // A box near the end may cover fewer than `taps` pixels, so it starts earlier to stay inside
    // the source, and its leading weights stay 0. From 7 to 3, `taps` is 5 and the last box covers
    // pixels 4 to 6, so it starts at 2 with two zero weights.
    const int first = std::min(span.first, sourceSide - w.taps);
    w.first[d] = first;
    for (int i = span.first; i <= span.last; ++i) {
      const double overlap = std::min(i + 1.0, span.high) - std::max(static_cast<double>(i), span.low);
      // Dividing by the clipped width keeps the sum at 1 at the picture's edges: from 3 to 2 the
      // first box runs from 0 to 1.75, with weights 1 / 1.75 and 0.75 / 1.75.
      w.weights[static_cast<size_t>(d) * w.taps + (i - first)] =
          static_cast<float>(std::max(overlap, 0.0) / (span.high - span.low));
    }
  }
  return w;
}

// The target sides are clamped against source members that are already set, so the declaration
// order of the members matters. Sides of at least 1 keep the division in `areaWeights` away from
// zero.
AreaDownscaler::AreaDownscaler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                               SourceAlpha alpha)
    : sourceWidth_(std::max(sourceWidth, 1)),
      sourceHeight_(std::max(sourceHeight, 1)),
      targetWidth_(std::clamp(targetWidth, 1, sourceWidth_)),
      targetHeight_(std::clamp(targetHeight, 1, sourceHeight_)),
      alpha_(alpha),
      copyThrough_(targetWidth_ == sourceWidth_ && targetHeight_ == sourceHeight_),
      output_(static_cast<size_t>(targetWidth_) * static_cast<size_t>(targetHeight_) * 4) {
  if (copyThrough_) return;
  columns_ = areaWeights(sourceWidth_, targetWidth_);
  rows_ = areaWeights(sourceHeight_, targetHeight_);
  shrunk_.assign(static_cast<size_t>(rows_.taps) * static_cast<size_t>(targetWidth_) * 4, 0.0f);
  sum_.assign(static_cast<size_t>(targetWidth_) * 4, 0.0f);
}

void AreaDownscaler::pushRow(const uint8_t* row) {
  if (complete()) return;
  const int sourceRow = rowsPushed_++;
  if (copyThrough_) {
    uint8_t* out = output_.data() + static_cast<size_t>(sourceRow) * static_cast<size_t>(targetWidth_) * 4;
    std::memcpy(out, row, static_cast<size_t>(targetWidth_) * 4);
    if (alpha_ == SourceAlpha::Present && !hasAlpha_) {
      for (int x = 0; x < targetWidth_ && !hasAlpha_; ++x) hasAlpha_ = out[4 * x + 3] != 255;
    }
    return;
  }
  // This replaces the oldest row in the ring: with 3 taps, source row 3 takes the slot of row 0.
  // The loop at the end has by then written every output row that needed the old one.
  float* shrunk = shrunk_.data() + static_cast<size_t>(sourceRow % rows_.taps) * sum_.size();
  // Tap counts of 1 to 4 get an instance whose inner loop length is fixed at compile time; larger
  // ones pass 0 and read the count at run time.
  switch (columns_.taps) {
    case 1: shrinkRow<1>(row, shrunk); break;
    case 2: shrinkRow<2>(row, shrunk); break;
    case 3: shrinkRow<3>(row, shrunk); break;
    case 4: shrinkRow<4>(row, shrunk); break;
    default: shrinkRow<0>(row, shrunk); break;
  }
  while (outputRow_ < targetHeight_ && rows_.first[outputRow_] + rows_.taps - 1 <= sourceRow) emitRow();
}

// Taps is columns_.taps when known at compile time, else 0.
template <int Taps>
void AreaDownscaler::shrinkRow(const uint8_t* row, float* shrunk) const {
  const int taps = Taps > 0 ? Taps : columns_.taps;
  const int* first = columns_.first.data();
  const float* weights = columns_.weights.data();
  for (int d = 0; d < targetWidth_; ++d) {
    const uint8_t* p = row + 4 * static_cast<ptrdiff_t>(first[d]);
    const float* w = weights + static_cast<ptrdiff_t>(d) * taps;
    float sum[4] = {0, 0, 0, 0};
    if (alpha_ == SourceAlpha::Opaque) {
      // All four bytes, so that a pixel is one vector operation; the fourth sum is never read.
      for (int k = 0; k < taps; ++k) {
        for (int c = 0; c < 4; ++c) sum[c] += w[k] * static_cast<float>(p[4 * k + c]);
      }
    } else {
      // Colours are premultiplied by alpha (0..255) while they are averaged.
      for (int k = 0; k < taps; ++k) {
        const float alpha = p[4 * k + 3];
        const float weight = w[k] * alpha;
        for (int c = 0; c < 3; ++c) sum[c] += weight * static_cast<float>(p[4 * k + c]);
        // Summing the same weights gives the averaged alpha, by which `emitRow` divides the
        // colours to undo the premultiplying.
        sum[3] += weight;
      }
    }
    for (int c = 0; c < 4; ++c) shrunk[4 * d + c] = sum[c];
  }
}

void AreaDownscaler::emitRow() {
  const size_t rowFloats = sum_.size();
  float* sum = sum_.data();
  std::fill(sum_.begin(), sum_.end(), 0.0f);
  const int first = rows_.first[outputRow_];
  for (int k = 0; k < rows_.taps; ++k) {
    const float weight = rows_.weights[static_cast<size_t>(outputRow_) * rows_.taps + k];
    if (weight == 0.0f) continue;
    // The slot is found by source row modulo taps, just as `pushRow` stored it, so the ring needs
    // no start index.
    const float* shrunk = shrunk_.data() + static_cast<size_t>((first + k) % rows_.taps) * rowFloats;
    for (size_t i = 0; i < rowFloats; ++i) sum[i] += weight * shrunk[i];
  }
  uint8_t* out = output_.data() + static_cast<size_t>(outputRow_) * static_cast<size_t>(targetWidth_) * 4;
  if (alpha_ == SourceAlpha::Opaque) {
    for (int x = 0; x < targetWidth_; ++x) {
      for (int c = 0; c < 3; ++c) out[4 * x + c] = toByte(sum[4 * x + c]);
      out[4 * x + 3] = 255;
    }
  } else {
    for (int x = 0; x < targetWidth_; ++x) {
      const float alpha = sum[4 * x + 3];
      const uint8_t alphaByte = toByte(alpha);
      // Judged on the rounded byte, so a float error just below 255 does not count as
      // transparency.
      hasAlpha_ = hasAlpha_ || alphaByte != 255;
      // A wholly transparent pixel has no colour to recover; a factor of 0 avoids the division by
      // zero and makes it black.
      const float unpremultiply = alpha > 0.0f ? 1.0f / alpha : 0.0f;
      for (int c = 0; c < 3; ++c) out[4 * x + c] = toByte(sum[4 * x + c] * unpremultiply);
      out[4 * x + 3] = alphaByte;
    }
  }
  ++outputRow_;
}

}  // namespace orvanta
