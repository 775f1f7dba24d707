#include "qr/qr_file.h"

#include "base/file.h"
#include "base/log.h"
#include "qr/qr_encode.h"

namespace orvanta {

bool writeQRToFile(const std::string& path, std::string_view content) {
  auto png = encodeQrPng(content);
  if (!png) {
    logf("⚠️ QR-Code für Datei konnte nicht erstellt werden: {}", png.error());
    return false;
  }
  auto written = writeNewFile(path, *png, 0644);
  if (!written) {
    logf("⚠️ QR-PNG konnte nicht geschrieben werden: {}", written.error());
    return false;
  }
  return true;
}

bool qrFileExists(const std::string& path) { return lstatPath(path).has_value(); }

}  // namespace orvanta
