/*
 * Derives a decoder name for embedded video from the same candidates as the standalone profiles,
 * so both follow one board order. A decoder forced by the environment bypasses the copy-back
 * mapping.
 */
#include "video/embedded_hwdec.h"

#include <vector>

#include "base/format.h"
#include "video/decode_profile.h"

namespace orvanta {
namespace {

constexpr std::string_view kHwdecOption = "--hwdec=";

}  // namespace

std::string copyBackHwdec(std::string_view hwdec) {
  if (hwdec == "v4l2m2m") return "v4l2m2m-copy";
  if (hwdec == "drm") return "drm-copy";
  return std::string(hwdec);
}

std::string embeddedHwdec(const MpvEnvironment& environment, int boardClass) {
  const std::string_view forced = trimSpace(environment.hwdec);
  if (!forced.empty()) return std::string(forced);
  const std::vector<MpvDecodeProfile> candidates = mpvDecodeCandidates(boardClass);
  for (const std::string& arg : candidates.front().args) {
    // On class 3 the first candidate has "--hwdec=drm", which becomes "drm-copy".
    if (arg.starts_with(kHwdecOption)) return copyBackHwdec(std::string_view(arg).substr(kHwdecOption.size()));
  }
  return "auto-safe";
}

}  // namespace orvanta
