/*
 * Puts encoded QR codes on disk in two ways: one only creates, the other compares first and
 * replaces what differs. Both encode before touching the path, so content that cannot be encoded
 * leaves it as it was.
 */
#include "qr/qr_file.h"

#include "base/file.h"
#include "base/log.h"
#include "qr/qr_encode.h"

namespace orvanta {

Status writeQRToFile(const std::string& path, std::string_view content) {
  auto png = encodeQrPng(content);
  if (!png) return fail(png.error());
  return writeNewFile(path, *png, 0644);
}

namespace {

// Whether `path` is a regular file (reached without a link) holding exactly `png`.
bool holdsExactly(const std::string& path, const std::string& png) {
  // Refusing links makes a link to a file with the right bytes count as different, so `syncQRFile`
  // replaces the link itself.
  auto held = readRegularFile(path, png.size(), Links::Refuse);
  return held && *held == png;
}

}  // namespace

QrFileSync syncQRFile(const std::string& path, std::string_view content) {
  auto png = encodeQrPng(content);
  if (!png) {
    logf("⚠️ QR-Code für Datei konnte nicht erstellt werden: {}", png.error());
    return QrFileSync::Failed;
  }
  if (holdsExactly(path, *png)) return QrFileSync::Unchanged;
  if (auto replaced = replaceFile(path, *png, 0644); !replaced) {
    logf("⚠️ QR-PNG konnte nicht geschrieben werden: {}", replaced.error());
    return QrFileSync::Failed;
  }
  return QrFileSync::Written;
}

bool qrFileExists(const std::string& path) { return lstatPath(path).has_value(); }

}  // namespace orvanta
