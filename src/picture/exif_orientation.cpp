/*
 * Reads the orientation from an EXIF block with libexif and rearranges stored pixels to match it.
 * Reading falls back to `Normal` whenever the block or its tag is unusable, so callers get one of
 * the eight known values. Turning walks the source and computes where each pixel goes, with the
 * row length of the result taken from `swapsSides`.
 */
#include "picture/exif_orientation.h"

#include <libexif/exif-data.h>

#include <cstring>
#include <memory>

namespace orvanta {
namespace {

// Lets the `unique_ptr` below drop its reference to the libexif data on every return path.
struct ExifDataDeleter {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

}  // namespace

ExifOrientation exifOrientationOf(const uint8_t* data, size_t size) {
  // The size is tested before `memcmp`, which reads six bytes.
  if (data == nullptr || size < 6 || std::memcmp(data, "Exif\0\0", 6) != 0) return ExifOrientation::Normal;
  std::unique_ptr<ExifData, ExifDataDeleter> exif(exif_data_new_from_data(data, static_cast<unsigned>(size)));
  if (!exif) return ExifOrientation::Normal;
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  // The value is read as two bytes, so the entry must be a SHORT that really holds that many.
  if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2) {
    return ExifOrientation::Normal;
  }
  // The block states its own byte order: the bytes 00 06 mean 6 in big endian but 1536 in little
  // endian.
  ExifShort value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
  if (value < 1 || value > 8) return ExifOrientation::Normal;
  return static_cast<ExifOrientation>(value);
}

bool swapsSides(ExifOrientation orientation) {
  // Relies on the numbering of the enumerators: 5 to 8 swap the sides, 1 to 4 do not.
  return static_cast<int>(orientation) >= static_cast<int>(ExifOrientation::Transpose);
}

std::vector<uint8_t> turnPixels(const std::vector<uint8_t>& pixels, int width, int height,
                                ExifOrientation orientation) {
  if (orientation == ExifOrientation::Normal) return pixels;
  const int shownWidth = swapsSides(orientation) ? height : width;
  std::vector<uint8_t> turned(pixels.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int tx = x;
      int ty = y;
      switch (orientation) {
        case ExifOrientation::Normal: break;
        case ExifOrientation::MirrorHorizontal: tx = width - 1 - x; break;
        case ExifOrientation::Rotate180: tx = width - 1 - x; ty = height - 1 - y; break;
        case ExifOrientation::MirrorVertical: ty = height - 1 - y; break;
        case ExifOrientation::Transpose: tx = y; ty = x; break;
        // In a picture 2 wide and 3 high, the top left pixel goes to column 3 - 1 - 0 = 2 of row
        // 0, the top right of the 3 × 2 result.
        case ExifOrientation::Rotate90: tx = height - 1 - y; ty = x; break;
        case ExifOrientation::Transverse: tx = height - 1 - y; ty = width - 1 - x; break;
        case ExifOrientation::Rotate270: tx = y; ty = width - 1 - x; break;
      }
      const size_t from = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
      const size_t to = static_cast<size_t>(ty) * static_cast<size_t>(shownWidth) + static_cast<size_t>(tx);
      std::memcpy(turned.data() + 4 * to, pixels.data() + 4 * from, 4);
    }
  }
  return turned;
}

}  // namespace orvanta
