/*
 * Turns bytes into a QR symbol and draws it as a square PNG by nearest-module sampling.
 * libqrencode supplies the module matrix, one lookup table serves rows and columns alike, and the
 * filled palette indices go to the PNG codec.
 */
#include "qr/qr_encode.h"

#include <qrencode.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/png_codec.h"

namespace orvanta {
namespace {

struct QrCodeDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

Result<std::string> encodeQrPng(std::string_view content) {
  if (content.empty()) return fail("no data to encode");
  if (content.size() > static_cast<size_t>(INT_MAX)) return fail("content too long to encode");
  // Clears any older error, so that the value read after a failed call belongs to the encoder.
  errno = 0;
  std::unique_ptr<QRcode, QrCodeDeleter> code(QRcode_encodeData(
      static_cast<int>(content.size()), reinterpret_cast<const unsigned char*>(content.data()), 0, QR_ECLEVEL_M));
  if (!code) {
    const int error = errno;
    if (error == ERANGE) return fail("content too long to encode");
    return fail(error != 0 ? errnoText(error) : std::string("QR encoding failed"));
  }

  const int symbolModules = code->width;
  const int modules = symbolModules + 2 * kQrQuietZoneModules;
  // The symbol module under pixel p, or -1 in the quiet zone.
  std::vector<int> moduleAt(kQrImageSize);
  // A 21-module symbol makes 29 modules across the image: pixel 36 gives 36 · 29 / 256 − 4 = 0,
  // the first symbol module, while pixel 35 still gives −1.
  for (int p = 0; p < kQrImageSize; ++p) {
    const int m = p * modules / kQrImageSize - kQrQuietZoneModules;
    moduleAt[p] = m >= 0 && m < symbolModules ? m : -1;
  }
  std::vector<uint8_t> indices(static_cast<size_t>(kQrImageSize) * kQrImageSize, 0);
  for (int y = 0; y < kQrImageSize; ++y) {
    if (moduleAt[y] < 0) continue;
    const unsigned char* row = code->data + static_cast<size_t>(moduleAt[y]) * symbolModules;
    for (int x = 0; x < kQrImageSize; ++x) {
      // Only the lowest bit tells dark from light; the higher bits describe the module's role in
      // the symbol.
      if (moduleAt[x] >= 0 && (row[moduleAt[x]] & 1) != 0) indices[static_cast<size_t>(y) * kQrImageSize + x] = 1;
    }
  }
  static constexpr RgbColor kPalette[] = {{255, 255, 255}, {0, 0, 0}};
  return encodePngPalette(kQrImageSize, kQrImageSize, indices, kPalette);
}

}  // namespace orvanta
