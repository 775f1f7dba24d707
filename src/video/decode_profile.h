#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "video/board_model.h"
#include "video/mpv_environment.h"
#include "video/mpv_probe.h"

namespace orvanta {

/// A named set of mpv decode and output options.
struct MpvDecodeProfile {
  /// The profile name; it appears only in log lines.
  std::string name;
  /// The mpv options, in command-line order.
  std::vector<std::string> args;

  /// Profiles are equal when name and options are.
  bool operator==(const MpvDecodeProfile&) const = default;
};

/// The profile that ORVANTA_DISPLAY_MPV_HWDEC and ORVANTA_DISPLAY_MPV_VO of `environment` (both
/// trimmed) force:
/// "--vo=OUTPUT" (OUTPUT "gpu" when only the decoder is set), "--gpu-context=drm" when OUTPUT is
/// exactly "gpu", and "--hwdec=DECODER" ("auto-safe" when unset), named "env-OUTPUT-DECODER";
/// nullopt when neither variable is set.
[[nodiscard]] std::optional<MpvDecodeProfile> mpvProfileFromEnv(const MpvEnvironment& environment);

/// The four built-in profiles in the order they are tried on a board of `boardClass`:
/// gpu-drm-drm first on class 3, gpu-drm-v4l2m2m first on every other class.
[[nodiscard]] std::vector<MpvDecodeProfile> mpvDecodeCandidates(int boardClass);

/// Where the profile choice reads the board model and how it runs its trials.
struct DecodeProfileOptions {
  /// The device-tree model files.
  BoardModelPaths boardModel = {};
  /// The mpv program and time limit of the trial runs.
  MpvProbeOptions probe = {};
};

/// Chooses the decode profile and logs the choice: the profile of `environment` when it defines
/// one; else, with trial runs enabled there, the first of the board's candidates whose trial on
/// `videoPath` (with `drmModeArgs`) reports hardware decoding, or the first candidate when none
/// does; else the board's first candidate.
[[nodiscard]] MpvDecodeProfile resolveMpvVideoDecodeProfile(const std::string& videoPath,
                                                            std::span<const std::string> drmModeArgs,
                                                            const MpvEnvironment& environment,
                                                            const DecodeProfileOptions& options = {});

/// Holds the decode options chosen once: the first `get` resolves the profile, every call
/// (concurrent ones included, which wait for it) returns the same options.
class MpvDecodeArgsCache {
 public:
  /// A cache that resolves with `options` when first asked.
  explicit MpvDecodeArgsCache(DecodeProfileOptions options = {});
  MpvDecodeArgsCache(const MpvDecodeArgsCache&) = delete;
  MpvDecodeArgsCache& operator=(const MpvDecodeArgsCache&) = delete;

  /// The options of the chosen profile; the arguments are used only by the first call, whose
  /// trial runs feed `watchdog` (may be null).
  [[nodiscard]] std::vector<std::string> get(const std::string& videoPath, std::span<const std::string> drmModeArgs,
                                             const MpvEnvironment& environment, ServiceNotifier* watchdog = nullptr);

 private:
  DecodeProfileOptions options_;
  std::once_flag resolved_;
  std::vector<std::string> args_;  // Written once under `resolved_`, then only read.
};

/// The process-wide decode choice, made with the fixed paths and "mpv" at its first `get` and kept
/// for the life of the process.
[[nodiscard]] MpvDecodeArgsCache& processMpvDecodeArgs();

}  // namespace orvanta
