/*
 * Turns a QR code PNG into the mpv options that lay it over a video. The PNG is read once,
 * converted to raw BGRA pixels in a file beside it, and that file goes to a Lua script looked for
 * in two places. When the conversion fails or neither script is there, mpv gets a video filter on
 * the PNG itself; a PNG that cannot be read yields no options.
 */
#include "video/qr_overlay_options.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/debug_log.h"
#include "base/error.h"
#include "base/log.h"
#include "video/bgra_overlay.h"
#include "video/mpv_quoting.h"
#include "video/vf_fallback.h"
#include "video/video_orientation.h"

namespace orvanta {
namespace {

// Whether `path` names an existing file (following links); the error reads "stat PATH: reason".
Status statusReadable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(errnoError("stat", path, errno));
  return {};
}

std::vector<std::string> filterFallback(const std::string& pngPath, int32_t screenWidth, int32_t screenHeight) {
  logLine(
      "⚠️ QR-Overlay via --vf=lavfi (Lua-Skript nicht genutzt) – kann CPU stark belasten. Besser: "
      "/usr/lib/orvanta-display/qr_overlay.lua bereitstellen.");
  const int size = qrOverlaySize(screenWidth, screenHeight);
  std::string filter = qrOverlayFilterText(pngPath, size);
  debugLogf("QR-Overlay via --vf aktiviert (size={}): {}", size, filter);
  return {"--vf=" + filter};
}

}  // namespace

std::vector<std::string> qrOverlayArgs(const std::string& pngPath, Orientation orientation, int32_t screenWidth,
                                       int32_t screenHeight, const QrOverlayScripts& scripts) {
  auto png = readQrPng(pngPath);
  if (!png) {
    if (png.error().is(std::errc::no_such_file_or_directory)) {
      debugLogf("QR-PNG existiert nicht: {}", pngPath);
    } else {
      // Something else lies at the path (a link, a FIFO, a huge file): the video plays without it.
      logf("⚠️ QR-PNG konnte nicht geöffnet werden: {}: {}", pngPath, png.error());
    }
    return {};
  }
  const std::string bgraPath = bgraPathFor(pngPath);
  // Written before the scripts are looked for, so the BGRA file is there even when the filter is
  // used for want of a script.
  auto size = writePNGToBGRA(*png, bgraPath, screenWidth, screenHeight);
  if (!size) {
    debugLogf("BGRA-Konvertierung fehlgeschlagen, versuche --vf Fallback: {}", size.error());
    return filterFallback(pngPath, screenWidth, screenHeight);
  }

  std::string script = scripts.installedPath;
  // Any failure of stat, not just a missing file, moves on to the local script.
  if (auto installed = statusReadable(script); !installed) {
    debugLogf("Lua-Skript unter {} nicht gefunden, versuche lokales qr_overlay.lua: {}", script, installed.error());
    script = scripts.localPath;
  }
  // Checks whichever path was chosen; an installed script that was found is simply looked up a
  // second time.
  if (auto found = statusReadable(script); !found) {
    debugLogf("Lua-Skript nicht gefunden ({}), versuche --vf Fallback: {}", script, found.error());
    return filterFallback(pngPath, screenWidth, screenHeight);
  }
  debugLogf("QR-Overlay Lua aktiviert: png={}, bgra={}, script={}, size={}, display={}", pngPath, bgraPath, script,
            *size, orientation);
  // The options are split at commas, so the path has to be quoted where it holds one. A plain path
  // gives "qr_overlay-path=/tmp/qr-a1.bgra,qr_overlay-size=135,qr_overlay-display=1".
  return {"--script=" + script,
          fmt::format("--script-opts=qr_overlay-path={},qr_overlay-size={},qr_overlay-display={}",
                      quoteMpvValue(bgraPath), *size, overlayOrientationText(orientation))};
}

}  // namespace orvanta
