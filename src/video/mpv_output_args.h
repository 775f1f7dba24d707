#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvanta {

/// The performance options of every mpv run: "--scale=bilinear", "--dscale=bilinear",
/// "--interpolation=no" and "--video-sync=" with the trimmed ORVANTA_DISPLAY_MPV_VIDEO_SYNC, or
/// "audio" when that is empty. Read from the environment at each call.
[[nodiscard]] std::vector<std::string> getMpvVideoPerformanceArgs();

/// The DRM display-mode option: "--drm-mode=" with the trimmed ORVANTA_DISPLAY_MPV_DRM_MODE, or,
/// when that is empty, with `screenWidth`x`screenHeight`; no option when the variable says "0",
/// "no", "off", "none" or "preferred" (any letter case), or when it is empty and a side is below 1.
[[nodiscard]] std::vector<std::string> getMpvDrmModeArgs(std::int32_t screenWidth, std::int32_t screenHeight);

}  // namespace orvanta
