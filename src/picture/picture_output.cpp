/*
 * Carries a picture's orientation through decoding. The target size is chosen for the picture as
 * shown but returned in stored axes, so rows can be shrunk as they are read; `finishPicture` turns
 * the shrunk pixels afterwards.
 */
#include "picture/picture_output.h"

#include <utility>

namespace orvanta {

ImageSize shownSize(int64_t storedWidth, int64_t storedHeight, ExifOrientation orientation) {
  if (swapsSides(orientation)) std::swap(storedWidth, storedHeight);
  return {static_cast<double>(storedWidth), static_cast<double>(storedHeight)};
}

PixelSize storedTargetSize(int64_t storedWidth, int64_t storedHeight, ExifOrientation orientation,
                           const DecodeTarget& target) {
  ImageSize shown = shownSize(storedWidth, storedHeight, orientation);
  PixelSize size = decodedSizeFor(shown.W, shown.H, target);
  // A 4000 × 3000 picture on its side is shown as 3000 × 4000; if that is to become 300 × 400, the
  // scaler needs 400 × 300.
  if (swapsSides(orientation)) std::swap(size.width, size.height);
  return size;
}

DecodedPicture finishPicture(AreaDownscaler& scaler, PixelOrder order, ImageSize sourceSize,
                             ExifOrientation orientation) {
  DecodedPicture picture;
  picture.order = order;
  picture.hasAlpha = scaler.hasAlpha();
  picture.sourceSize = sourceSize;
  picture.width = scaler.width();
  picture.height = scaler.height();
  picture.pixels = scaler.takePixels();
  if (orientation != ExifOrientation::Normal) {
    // Turning needs the sides as they were before the turn, so they are swapped afterwards.
    picture.pixels = turnPixels(picture.pixels, picture.width, picture.height, orientation);
    if (swapsSides(orientation)) std::swap(picture.width, picture.height);
  }
  return picture;
}

}  // namespace orvanta
