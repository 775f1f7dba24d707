#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "video/mpv_environment.h"

namespace orvanta {

/// The performance options of every mpv run: "--scale=bilinear", "--dscale=bilinear",
/// "--interpolation=no" and "--video-sync=" with the trimmed ORVANTA_DISPLAY_MPV_VIDEO_SYNC of
/// `environment`, or "audio" when that is empty.
[[nodiscard]] std::vector<std::string> getMpvVideoPerformanceArgs(const MpvEnvironment& environment);

/// The DRM display-mode option: "--drm-mode=" with the trimmed ORVANTA_DISPLAY_MPV_DRM_MODE of
/// `environment`, or, when that is empty, with `screenWidth`x`screenHeight`; no option when the
/// variable says "0", "no", "off", "none" or "preferred" (any letter case), or when it is empty
/// and a side is below 1.
[[nodiscard]] std::vector<std::string> getMpvDrmModeArgs(const MpvEnvironment& environment, std::int32_t screenWidth,
                                                         std::int32_t screenHeight);

}  // namespace orvanta
