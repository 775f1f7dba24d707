/*
 * Turns the bytes of a QR code PNG into a raw premultiplied BGRA square for a video overlay.
 * `readQrPng` fetches the bytes; `writePNGToBGRA` then decodes them, picks the side from the
 * screen, samples and replaces the output file, in that order, so a failure in an earlier step
 * leaves the output path untouched. The functions share no state and hand errors back through
 * `Result`.
 */
#include "video/bgra_overlay.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <new>
#include <span>
#include <vector>

#include "base/file.h"
#include "base/png_codec.h"
#include "base/premultiply.h"
#include "geometry/qr_square.h"

namespace orvanta {
namespace {

constexpr std::string_view kPngSuffix = ".png";

}  // namespace

int qrOverlaySize(int32_t screenWidth, int32_t screenHeight) {
  const int size = qrSideFor(screenWidth, screenHeight);
  // Without the fallback a side of 0 would give an empty overlay, and a negative one would turn
  // into a huge `size_t` in `bgraOverlayPixels`.
  return size <= 0 ? 64 : size;
}

std::string bgraPathFor(std::string_view pngPath) {
  if (pngPath.ends_with(kPngSuffix)) pngPath.remove_suffix(kPngSuffix.size());
  std::string path(pngPath);
  path += ".bgra";
  return path;
}

Result<std::string> readQrPng(const std::string& pngPath) {
  return readRegularFile(pngPath, kMaxQrPngBytes, Links::Refuse);
}

Result<std::string> bgraOverlayPixels(const RgbaImage& image, int size) {
  // Widened before multiplying: in `int`, side * side * 4 would overflow from a side of 23171 on.
  const auto side = static_cast<size_t>(size);
  const auto width = static_cast<size_t>(image.width);
  const auto height = static_cast<size_t>(image.height);
  std::string buffer;
  try {
    buffer.resize(side * side * 4);
  } catch (const std::bad_alloc&) {
    return fail(fmt::format("bgra: no memory for {}x{} pixels", size, size));
  }
  // Nearest neighbour; an S × S picture maps every pixel onto itself.
  for (size_t y = 0; y < side; ++y) {
    // Multiplying before dividing keeps the fraction until the floor, and y < side keeps the row
    // below `height`: for 200 rows sampled to 135, row 134 reads 134 * 200 / 135 = 198.
    const size_t sourceRow = y * height / side;
    for (size_t x = 0; x < side; ++x) {
      const size_t sourceColumn = x * width / side;
      const uint8_t* rgba = &image.pixels[(sourceRow * width + sourceColumn) * 4];
      char* out = &buffer[(y * side + x) * 4];
      out[0] = static_cast<char>(premultiplied(rgba[2], rgba[3]));
      out[1] = static_cast<char>(premultiplied(rgba[1], rgba[3]));
      out[2] = static_cast<char>(premultiplied(rgba[0], rgba[3]));
      out[3] = static_cast<char>(rgba[3]);
    }
  }
  return buffer;
}

Result<int> writePNGToBGRA(std::string_view png, const std::string& bgraPath, int32_t screenWidth,
                           int32_t screenHeight) {
  auto image = decodePng(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
  if (!image) return fail(image.error());
  const int size = qrOverlaySize(screenWidth, screenHeight);
  auto pixels = bgraOverlayPixels(*image, size);
  if (!pixels) return fail(pixels.error());
  // A new file renamed into place: a link or FIFO planted at the path in the shared /tmp is
  // replaced, never written through.
  if (auto replaced = replaceFile(bgraPath, *pixels, 0644); !replaced) return fail(replaced.error());
  return size;
}

}  // namespace orvanta
