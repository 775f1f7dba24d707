#pragma once

#include <cstdint>
#include <vector>

namespace orvanta {

/// Whether the rows fed to a downscaler may hold pixels that are not fully opaque.
enum class SourceAlpha { Opaque, Present };

/// How the output pixels along one side average the source pixels: every output pixel averages a
/// box around its centre, with fractional coverage at the box's ends. The box is one source pixel
/// wider than the output pixel (less below a ratio of 2, none at 1), so neighbouring boxes overlap
/// a little: a fine pattern averages out instead of beating against the output grid.
struct AreaWeights {
  /// The most source pixels one output pixel averages.
  int taps = 1;
  /// Per output pixel: its first source pixel; first + taps never passes the source's end.
  std::vector<int> first;
  /// Per output pixel: `taps` weights for source pixels first, first + 1, …, summing to 1.
  std::vector<float> weights;
};

/// The weights from `sourceSide` pixels down to `targetSide` (1 ≤ targetSide ≤ sourceSide).
[[nodiscard]] AreaWeights areaWeights(int sourceSide, int targetSide);

/// Shrinks a picture of 4-byte pixels (alpha in the fourth byte, the other three in any order)
/// by area averaging (`AreaWeights`), so fine patterns turn into their mean instead of aliasing.
/// Colours are weighted by alpha, so transparent pixels do not darken their neighbours. Rows are
/// pushed one at a time from the top; the memory held is a few rows of the output width (as many as
/// one output row averages) plus the output itself.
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
  // Averages one source row over the output columns into `shrunk`.
  template <int Taps>
  void shrinkRow(const uint8_t* row, float* shrunk) const;
  // Averages the shrunk rows of output row `outputRow_` and writes it.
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
  std::vector<float> shrunk_;  // the last rows_.taps source rows shrunk, by source row modulo taps
  std::vector<float> sum_;     // the output row being averaged
  std::vector<uint8_t> output_;
};

}  // namespace orvanta
