#include "qr/qr_file.h"

#include <fcntl.h>
#include <sys/stat.h>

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

namespace {

// Whether `path` is a regular file (reached without a link) holding exactly `png`.
bool holdsExactly(const std::string& path, const std::string& png) {
  auto fd = openFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd) return false;
  struct stat status {};
  if (::fstat(fd->get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (static_cast<size_t>(status.st_size) != png.size()) return false;
  auto held = readFdPrefix(fd->get(), path, png.size() + 1);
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
