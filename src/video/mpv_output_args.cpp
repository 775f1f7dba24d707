/*
 * Turns environment settings into mpv options for scaling, sync and display mode; both functions
 * trim the setting first and fall back to a default only when nothing is left.
 */
#include "video/mpv_output_args.h"

#include <fmt/format.h>

#include "base/format.h"

namespace orvanta {

std::vector<std::string> getMpvVideoPerformanceArgs(const MpvEnvironment& environment) {
  std::string sync(trimSpace(environment.videoSync));
  if (sync.empty()) sync = "audio";
  return {"--scale=bilinear", "--dscale=bilinear", "--interpolation=no", "--video-sync=" + sync};
}

std::vector<std::string> getMpvDrmModeArgs(const MpvEnvironment& environment, std::int32_t screenWidth,
                                           std::int32_t screenHeight) {
  std::string mode(trimSpace(environment.drmMode));
  if (mode.empty()) {
    if (screenWidth < 1 || screenHeight < 1) return {};
    mode = fmt::format("{}x{}", screenWidth, screenHeight);
  }
  // The lower-cased copy serves the comparison alone, so "Mode-Name" reaches mpv with its case
  // kept.
  std::string lower = asciiLower(mode);
  if (lower == "0" || lower == "no" || lower == "off" || lower == "none" || lower == "preferred") return {};
  return {"--drm-mode=" + mode};
}

}  // namespace orvanta
