/*
 * Picks the mpv options for decoding and output from three sources in falling priority: the
 * environment, trial runs, and the board class. Resolving returns at the first source that
 * decides, so a forced profile skips both the board read and the trials. The cache puts a
 * once-flag around this, because trials start mpv processes and may wait for a time limit; its
 * result is written by the first call and then only copied out.
 */
#include "video/decode_profile.h"

#include <utility>

#include "base/format.h"
#include "base/log.h"

namespace orvanta {
namespace {

MpvDecodeProfile gpuDrmV4l2m2m() {
  return {"gpu-drm-v4l2m2m", {"--vo=gpu", "--gpu-context=drm", "--hwdec=v4l2m2m"}};
}
MpvDecodeProfile gpuDrmDrm() { return {"gpu-drm-drm", {"--vo=gpu", "--gpu-context=drm", "--hwdec=drm"}}; }
MpvDecodeProfile drmDrmCopy() { return {"drm-drm-copy", {"--vo=drm", "--hwdec=drm-copy"}}; }
MpvDecodeProfile drmAutoSafe() { return {"drm-auto-safe", {"--vo=drm", "--hwdec=auto-safe"}}; }

}  // namespace

std::optional<MpvDecodeProfile> mpvProfileFromEnv(const MpvEnvironment& environment) {
  std::string decoder(trimSpace(environment.hwdec));
  std::string output(trimSpace(environment.vo));
  if (decoder.empty() && output.empty()) return std::nullopt;
  if (output.empty()) output = "gpu";

  MpvDecodeProfile profile;
  profile.args.push_back("--vo=" + output);
  if (output == "gpu") profile.args.push_back("--gpu-context=drm");
  profile.args.push_back("--hwdec=" + (decoder.empty() ? std::string("auto-safe") : decoder));
  profile.name = "env-" + output + (decoder.empty() ? std::string("-auto-safe") : "-" + decoder);
  return profile;
}

std::vector<MpvDecodeProfile> mpvDecodeCandidates(int boardClass) {
  if (boardClass == kPiBoardClassPi5) return {gpuDrmDrm(), gpuDrmV4l2m2m(), drmDrmCopy(), drmAutoSafe()};
  return {gpuDrmV4l2m2m(), gpuDrmDrm(), drmDrmCopy(), drmAutoSafe()};
}

MpvDecodeProfile resolveMpvVideoDecodeProfile(const std::string& videoPath, std::span<const std::string> drmModeArgs,
                                              const MpvEnvironment& environment, const DecodeProfileOptions& options) {
  if (auto fromEnv = mpvProfileFromEnv(environment)) {
    logf("🎬 mpv-Profil aus Umgebung: {}", fromEnv->name);
    return std::move(*fromEnv);
  }

  std::string model = readPiBoardModel(options.boardModel);
  std::vector<MpvDecodeProfile> candidates = mpvDecodeCandidates(classifyPiModel(model));
  // The placeholder is set after classification and serves the log lines only.
  if (model.empty()) model = "unbekannt";

  if (mpvProbeEnabled(environment)) {
    for (MpvDecodeProfile& candidate : candidates) {
      // Trials run one after another and the first hit returns, so the order of the candidates
      // decides between several working profiles.
      if (probeMpvHardwareDecoding(candidate.name, candidate.args, videoPath, drmModeArgs, options.probe)) {
        logf("🎬 mpv-Profil per Probe: {} (Pi: {})", candidate.name, model);
        return std::move(candidate);
      }
    }
    logf("⚠️ mpv HW-Probe ohne Treffer – Fallback-Profil: {} (Pi: {})", candidates.front().name, model);
    return std::move(candidates.front());
  }
  logf("🎬 mpv-Profil (modellbasiert): {} (Pi: {})", candidates.front().name, model);
  return std::move(candidates.front());
}

MpvDecodeArgsCache::MpvDecodeArgsCache(DecodeProfileOptions options) : options_(std::move(options)) {}

std::vector<std::string> MpvDecodeArgsCache::get(const std::string& videoPath,
                                                 std::span<const std::string> drmModeArgs,
                                                 const MpvEnvironment& environment, ServiceNotifier* watchdog) {
  // If resolving throws, the flag stays unset and the next caller tries again.
  std::call_once(resolved_, [&] {
    // Working on a copy keeps this call's watchdog pointer out of the long-lived `options_`.
    DecodeProfileOptions options = options_;
    if (watchdog != nullptr) options.probe.watchdog = watchdog;
    args_ = resolveMpvVideoDecodeProfile(videoPath, drmModeArgs, environment, options).args;
  });
  // Needs no lock: call_once returns only after `args_` has been written.
  return args_;
}

MpvDecodeArgsCache& processMpvDecodeArgs() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static MpvDecodeArgsCache cache;
  return cache;
}

}  // namespace orvanta
