#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "base/service_notifier.h"
#include "video/mpv_environment.h"

namespace orvanta {

/// How a trial run of mpv is started and limited.
struct MpvProbeOptions {
  /// The mpv program; looked up on the search path when it has no "/".
  std::string program = "mpv";
  /// How long one trial may run before it is killed.
  std::chrono::milliseconds timeout = std::chrono::seconds(8);
  /// Fed while a trial runs; may be null.
  ServiceNotifier* watchdog = nullptr;
};

/// Whether trial runs are enabled: ORVANTA_DISPLAY_MPV_PROBE of `environment`, trimmed and
/// lower-cased, is "1", "true" or "yes".
[[nodiscard]] bool mpvProbeEnabled(const MpvEnvironment& environment);

/// Plays 0.01 s of `videoPath` with mpv ("--no-config --no-audio --length=0.01 -v", then
/// `profileArgs`, `extraArgs` and the path; standard error collected, standard output
/// discarded, killed after the timeout) and tells whether its standard error contains "Using
/// hardware decoding". An empty or missing video runs nothing; exit status and start failures
/// count as no hardware decoding, which the debug log notes with an excerpt of the output.
[[nodiscard]] bool probeMpvHardwareDecoding(std::string_view profileName, std::span<const std::string> profileArgs,
                                            const std::string& videoPath, std::span<const std::string> extraArgs,
                                            const MpvProbeOptions& options = {});

}  // namespace orvanta
