#pragma once

#include <cstdint>
#include <vector>

namespace orvanta {

/// Whether the rows fed to a downscaler may hold pixels that are not fully opaque.
enum class SourceAlpha { Opaque, Present };

/// How the source pixels along one side are spread over the output pixels: every output pixel
/// averages a box around its centre, with fractional coverage at the box's ends. The box is one
/// source pixel wider than the output pixel (less below a ratio of 2, none at 1), so neighbouring
/// boxes overlap a little: a fine pattern averages out instead of beating against the grid.
struct AreaWeights {
  /// The most output pixels one source pixel contributes to.
  int taps = 1;
  /// Per source pixel: the first output pixel it contributes to.
  std::vector<int> first;
  /// Per source pixel: `taps` weights, for output pixels first, first + 1, ….
  std::vector<float> weights;
  /// Per output pixel: the last source pixel contributing to it.
  std::vector<int> last;
};

/// The weights from `sourceSide` pixels down to `targetSide` (1 ≤ targetSide ≤ sourceSide).
[[nodiscard]] AreaWeights areaWeights(int sourceSide, int targetSide);

/// Shrinks a picture of 4-byte pixels (alpha in the fourth byte, the other three in any order)
/// by area averaging (`AreaWeights`), so fine patterns turn into their mean instead of aliasing.
/// Colours are weighted by alpha, so transparent pixels do not darken their neighbours. Rows are
/// pushed one at a time from the top; the memory held is a few rows of the output width plus
/// the output itself.
class AreaDownscaler {
 public:
  /// A downscaler from `sourceWidth` × `sourceHeight` to `targetWidth` × `targetHeight`; a
  /// target side larger than the source side is clamped to it.
  AreaDownscaler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight, SourceAlpha alpha);

  /// Takes the next source row of 4 · sourceWidth bytes; rows beyond the source height are ignored.
  void pushRow(const uint8_t* row);

  /// Whether every source row has been pushed.
  [[nodiscard]] bool complete() const { return rowsPushed_ >= sourceHeight_; }

  /// Whether some output pixel is not fully opaque.
  [[nodiscard]] bool hasAlpha() const { return hasAlpha_; }

  /// The output width in pixels.
  [[nodiscard]] int width() const { return targetWidth_; }

  /// The output height in pixels.
  [[nodiscard]] int height() const { return targetHeight_; }

  /// Hands over the output: 4 · width · height bytes, rows packed, straight alpha.
  [[nodiscard]] std::vector<uint8_t> takePixels() { return std::move(output_); }

 private:
  // Spreads one source row over the output columns into horizontal_.
  template <int Taps>
  void shrinkRow(const uint8_t* row);
  // Writes the accumulated output row `outputRow_` and clears its accumulator.
  void emitRow();

  int sourceWidth_;
  int sourceHeight_;
  int targetWidth_;
  int targetHeight_;
  SourceAlpha alpha_;
  bool copyThrough_;
  bool hasAlpha_ = false;
  int rowsPushed_ = 0;
  int outputRow_ = 0;
  AreaWeights columns_;
  AreaWeights rows_;
  std::vector<float> horizontal_;  // one source row spread over the output width (+ spare columns)
  std::vector<float> sums_;        // rows_.taps output rows being accumulated, by row modulo taps
  std::vector<uint8_t> output_;
};

}  // namespace orvanta
