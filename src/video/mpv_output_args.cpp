#include "video/mpv_output_args.h"

#include <fmt/format.h>

#include "base/env.h"
#include "base/format.h"

namespace orvanta {

std::vector<std::string> getMpvVideoPerformanceArgs() {
  std::string sync(trimSpace(getEnv("ORVANTA_DISPLAY_MPV_VIDEO_SYNC")));
  if (sync.empty()) sync = "audio";
  return {"--scale=bilinear", "--dscale=bilinear", "--interpolation=no", "--video-sync=" + sync};
}

std::vector<std::string> getMpvDrmModeArgs(std::int32_t screenWidth, std::int32_t screenHeight) {
  std::string mode(trimSpace(getEnv("ORVANTA_DISPLAY_MPV_DRM_MODE")));
  if (mode.empty()) {
    if (screenWidth < 1 || screenHeight < 1) return {};
    mode = fmt::format("{}x{}", screenWidth, screenHeight);
  }
  std::string lower = asciiLower(mode);
  if (lower == "0" || lower == "no" || lower == "off" || lower == "none" || lower == "preferred") return {};
  return {"--drm-mode=" + mode};
}

}  // namespace orvanta
