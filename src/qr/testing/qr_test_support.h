#pragma once

#include <qrencode.h>
#include <zbar.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/png_codec.h"

namespace orvanta::qrtest {

/// The modules of a QR symbol as the encoder makes them, quiet zone included.
struct ModuleGrid {
  /// Modules per side, quiet zone included.
  int size = 0;
  /// Row by row, true for a dark module.
  std::vector<bool> dark;

  /// Whether the module at `row`, `column` is dark.
  [[nodiscard]] bool at(int row, int column) const { return dark[static_cast<size_t>(row) * size + column]; }
};

/// The modules libqrencode makes for `content` at level M in 8-bit mode, with 4 light modules around.
inline ModuleGrid encoderModules(std::string_view content) {
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(
      QRcode_encodeData(static_cast<int>(content.size()), reinterpret_cast<const unsigned char*>(content.data()), 0,
                        QR_ECLEVEL_M),
      QRcode_free);
  if (!code) return {};
  ModuleGrid grid;
  grid.size = code->width + 8;
  grid.dark.assign(static_cast<size_t>(grid.size) * grid.size, false);
  for (int r = 0; r < code->width; ++r) {
    for (int c = 0; c < code->width; ++c) {
      grid.dark[static_cast<size_t>(r + 4) * grid.size + c + 4] = (code->data[r * code->width + c] & 1) != 0;
    }
  }
  return grid;
}

/// The pixel in the middle of module `m` of a 256-pixel side divided into `modules` modules.
inline int moduleCentre(int m, int modules) { return (2 * m + 1) * 128 / modules; }

/// Reads a module grid of `modules` per side back from a square image by the colour at each
/// module's centre pixel.
inline ModuleGrid sampleModules(const RgbaImage& image, int modules) {
  ModuleGrid grid;
  grid.size = modules;
  grid.dark.assign(static_cast<size_t>(modules) * modules, false);
  for (int r = 0; r < modules; ++r) {
    for (int c = 0; c < modules; ++c) {
      const size_t offset =
          (static_cast<size_t>(moduleCentre(r, modules)) * image.width + moduleCentre(c, modules)) * 4;
      grid.dark[static_cast<size_t>(r) * modules + c] = image.pixels[offset] < 128;
    }
  }
  return grid;
}

/// The data of every QR code zbar finds in `image`, read as grey from its red channel, as raw bytes.
inline std::vector<std::string> scanQrCodes(const RgbaImage& image) {
  std::vector<uint8_t> grey(static_cast<size_t>(image.width) * image.height);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = image.pixels[i * 4];
  using namespace zbar;  // the C++ view of zbar.h puts its C interface there
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_t* zimage = zbar_image_create();
  zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(zimage, static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
  zbar_image_set_data(zimage, grey.data(), grey.size(), nullptr);
  zbar_scan_image(scanner, zimage);
  std::vector<std::string> found;
  for (const zbar_symbol_t* s = zbar_image_first_symbol(zimage); s != nullptr; s = zbar_symbol_next(s)) {
    found.emplace_back(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
  }
  zbar_image_destroy(zimage);
  zbar_image_scanner_destroy(scanner);
  return found;
}

}  // namespace orvanta::qrtest
