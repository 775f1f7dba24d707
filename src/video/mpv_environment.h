#pragma once

#include <string>

namespace orvanta {

/// The mpv settings that the environment gives, as read once at start-up; each value as written,
/// "" when the variable is unset.
struct MpvEnvironment {
  /// ORVANTA_DISPLAY_MPV_HWDEC: the hardware decoder.
  std::string hwdec;
  /// ORVANTA_DISPLAY_MPV_VO: the video output.
  std::string vo;
  /// ORVANTA_DISPLAY_MPV_PROBE: whether the decode profiles are tried.
  std::string probe;
  /// ORVANTA_DISPLAY_MPV_VIDEO_SYNC: the video sync mode.
  std::string videoSync;
  /// ORVANTA_DISPLAY_MPV_DRM_MODE: the DRM display mode.
  std::string drmMode;
};

}  // namespace orvanta
