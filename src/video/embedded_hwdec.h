#pragma once

#include <string>
#include <string_view>

#include "video/mpv_environment.h"

namespace orvanta {

/// The copy-back form of an mpv hardware decoder, whose frames come back to memory and can be
/// drawn through the render API into the player's own GL context: "v4l2m2m" → "v4l2m2m-copy",
/// "drm" → "drm-copy"; every other name (a copy-back form already, "auto-safe", "no") as given.
[[nodiscard]] std::string copyBackHwdec(std::string_view hwdec);

/// The hardware decoder of the embedded video mode: ORVANTA_DISPLAY_MPV_HWDEC of `environment`
/// (trimmed) as given when set, else the copy-back form of the decoder of the first decode
/// profile of a board of `boardClass`. The profiles' output options do not apply.
[[nodiscard]] std::string embeddedHwdec(const MpvEnvironment& environment, int boardClass);

}  // namespace orvanta
