/*
 * Shrinks a picture row by row with precomputed box weights, first across the columns and then
 * down the rows. The constructor builds both weight tables; each pushRow() spreads one source row
 * into horizontal_ and adds it to the output rows it touches in sums_. As soon as an output row
 * has received its last source row, emitRow() turns it into bytes and frees its place. Rows have
 * to arrive from the top in order, because sums_ holds only as many unfinished rows as one source
 * row can reach.
 */
#include "playlist/area_downscale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace orvanta {
namespace {

// Rounds an accumulated channel to a byte.
uint8_t toByte(float value) { return static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f)); }

}  // namespace

// Example for 4 to 2: the ratio is 2 and half a box is 1.5, so output 0 covers 0 to 2.5 and weighs
// sources 0, 1, 2 with 0.4, 0.4, 0.2. Output 1 mirrors this over sources 1 to 3, giving taps = 2,
// first = 0, 0, 0, 1 and last = 2, 3.
AreaWeights areaWeights(int sourceSide, int targetSide) {
  struct Piece {
    int source;
    int target;
    double weight;
  };
  const double ratio = static_cast<double>(sourceSide) / targetSide;
  // A ratio of 3 gives a box of 4 source pixels, 1.5 gives 2, and 1 gives exactly 1, which leaves
  // the side unchanged.
  const double halfBox = (ratio + std::clamp(ratio - 1.0, 0.0, 1.0)) / 2;
  AreaWeights w;
  w.first.assign(static_cast<size_t>(sourceSide), -1);
  w.last.assign(static_cast<size_t>(targetSide), 0);
  std::vector<Piece> pieces;
  for (int d = 0; d < targetSide; ++d) {
    const double centre = (d + 0.5) * ratio;
    const double low = std::max(0.0, centre - halfBox);
    const double high = std::min(static_cast<double>(sourceSide), centre + halfBox);
    for (int i = static_cast<int>(low); i < sourceSide && i < high; ++i) {
      const double overlap = std::min(i + 1.0, high) - std::max(static_cast<double>(i), low);
      // Skips slivers that come from rounding; they would add nothing visible but could raise taps
      // or delay the end of a row.
      if (overlap < 1e-9) continue;
      // Divides by the box as cut off at the picture's edge, so the weights of each output pixel
      // add up to 1 and an even area keeps its value there too.
      pieces.push_back({i, d, overlap / (high - low)});
      if (w.first[i] < 0) w.first[i] = d;
      w.last[d] = i;
    }
  }
  // A source pixel without any piece still needs a valid index; its weights stay 0.
  for (int& first : w.first) first = std::max(first, 0);
  for (const Piece& piece : pieces) w.taps = std::max(w.taps, piece.target - w.first[piece.source] + 1);
  w.weights.assign(static_cast<size_t>(sourceSide) * static_cast<size_t>(w.taps), 0.0f);
  for (const Piece& piece : pieces) {
    size_t slot = static_cast<size_t>(piece.source) * w.taps + (piece.target - w.first[piece.source]);
    w.weights[slot] += static_cast<float>(piece.weight);
  }
  return w;
}

// Later members are computed from earlier ones, so the declaration order in the class matters. The
// clamping also guarantees the side range that areaWeights() requires.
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
  // The spare columns take writes past the right edge: in the 4 to 2 case source 3 starts at
  // output 1 and its second tap, of weight 0, lands in column 2.
  horizontal_.assign(static_cast<size_t>(targetWidth_ + columns_.taps) * 4, 0.0f);
  sums_.assign(static_cast<size_t>(rows_.taps) * static_cast<size_t>(targetWidth_) * 4, 0.0f);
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
  // The common tap counts get a loop with a fixed bound; the result is the same in every case.
  switch (columns_.taps) {
    case 1: shrinkRow<1>(row); break;
    case 2: shrinkRow<2>(row); break;
    case 3: shrinkRow<3>(row); break;
    default: shrinkRow<0>(row); break;
  }
  const size_t rowFloats = static_cast<size_t>(targetWidth_) * 4;
  const float* h = horizontal_.data();
  for (int t = 0; t < rows_.taps; ++t) {
    const float weight = rows_.weights[static_cast<size_t>(sourceRow) * rows_.taps + t];
    if (weight == 0.0f) continue;
    const int target = rows_.first[sourceRow] + t;
    // Output rows before first[sourceRow] are already emitted and cleared, so at most taps
    // neighbouring rows are open and the modulo gives each its own slot.
    float* sum = sums_.data() + static_cast<size_t>(target % rows_.taps) * rowFloats;
    for (size_t k = 0; k < rowFloats; ++k) sum[k] += weight * h[k];
  }
  while (outputRow_ < targetHeight_ && rows_.last[outputRow_] <= sourceRow) emitRow();
}

// Taps is the number of output columns a source pixel reaches, 0 for columns_.taps at run time.
template <int Taps>
void AreaDownscaler::shrinkRow(const uint8_t* row) {
  const int taps = Taps > 0 ? Taps : columns_.taps;
  std::fill(horizontal_.begin(), horizontal_.end(), 0.0f);
  float* h = horizontal_.data();
  const int* first = columns_.first.data();
  const float* weights = columns_.weights.data();
  if (alpha_ == SourceAlpha::Opaque) {
    // The alpha column is left at 0 here, since emitRow() writes 255 for opaque sources without
    // reading it.
    for (int i = 0; i < sourceWidth_; ++i) {
      const uint8_t* p = row + 4 * i;
      const float colour[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
      float* d = h + 4 * first[i];
      const float* w = weights + static_cast<ptrdiff_t>(i) * taps;
      for (int t = 0; t < taps; ++t) {
        for (int c = 0; c < 3; ++c) d[4 * t + c] += w[t] * colour[c];
      }
    }
    return;
  }
  // Colours are premultiplied by alpha (0..255) while they are averaged.
  for (int i = 0; i < sourceWidth_; ++i) {
    const uint8_t* p = row + 4 * i;
    const float alpha = p[3];
    const float values[4] = {p[0] * alpha, p[1] * alpha, p[2] * alpha, alpha};
    float* d = h + 4 * first[i];
    const float* w = weights + static_cast<ptrdiff_t>(i) * taps;
    for (int t = 0; t < taps; ++t) {
      for (int c = 0; c < 4; ++c) d[4 * t + c] += w[t] * values[c];
    }
  }
}

void AreaDownscaler::emitRow() {
  uint8_t* out = output_.data() + static_cast<size_t>(outputRow_) * static_cast<size_t>(targetWidth_) * 4;
  const size_t rowFloats = static_cast<size_t>(targetWidth_) * 4;
  float* sum = sums_.data() + static_cast<size_t>(outputRow_ % rows_.taps) * rowFloats;
  if (alpha_ == SourceAlpha::Opaque) {
    for (int x = 0; x < targetWidth_; ++x) {
      for (int c = 0; c < 3; ++c) out[4 * x + c] = toByte(sum[4 * x + c]);
      out[4 * x + 3] = 255;
    }
  } else {
    for (int x = 0; x < targetWidth_; ++x) {
      const float alpha = sum[4 * x + 3];
      const uint8_t alphaByte = toByte(alpha);
      // Judged by the rounded byte, so a sum just below 255 caused by float rounding still counts
      // as opaque.
      hasAlpha_ = hasAlpha_ || alphaByte != 255;
      // Undoes the weighting by alpha. Opaque red averaged half and half with a transparent pixel
      // sums to 32512.5 red and 127.5 alpha, giving red 255 with alpha 128; where alpha is 0 the
      // colours become 0.
      const float unpremultiply = alpha > 0.0f ? 1.0f / alpha : 0.0f;
      for (int c = 0; c < 3; ++c) out[4 * x + c] = toByte(sum[4 * x + c] * unpremultiply);
      out[4 * x + 3] = alphaByte;
    }
  }
  // The slot is used next by the output row taps further down, which has to start from zero.
  std::fill(sum, sum + rowFloats, 0.0f);
  ++outputRow_;
}

}  // namespace orvanta
