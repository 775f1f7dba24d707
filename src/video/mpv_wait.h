#pragma once

#include <chrono>
#include <string>

#include "base/child_process.h"
#include "base/service_notifier.h"

namespace orvanta {

/// The times of the wait for mpv. The defaults are the player's.
struct StuckVideoLimits {
  /// How long the position may stand beyond the frame on screen, and how long mpv may take to
  /// answer at all after its start, before the video counts as stuck.
  std::chrono::milliseconds patience = std::chrono::seconds(20);
  /// From SIGTERM to SIGKILL for a stuck mpv.
  std::chrono::milliseconds termGrace = std::chrono::seconds(2);
  /// From SIGKILL until the wait stops feeding the watchdog and waits on without it.
  std::chrono::milliseconds killGrace = std::chrono::seconds(5);
  /// Between two questions to mpv.
  std::chrono::milliseconds pollInterval = std::chrono::seconds(1);
  /// How long one question waits for its answers.
  std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(500);
};

/// How `waitForMpv` watches the video.
struct MpvWaitOptions {
  StuckVideoLimits limits;
  /// Fed while the wait runs; may be null.
  ServiceNotifier* watchdog = nullptr;
};

/// How the wait for mpv ended.
enum class MpvWaitOutcome {
  /// mpv ended by itself (or by a signal from elsewhere); its status is in its result.
  Ended,
  /// The video was stuck and the wait ended mpv.
  EndedStuck,
};

/// Waits for `mpv`, which plays `videoPath`, to end, feeding the watchdog meanwhile. With an
/// `ipcSocketPath` ("" when mpv was started without one) it asks mpv about once a
/// `pollInterval` how the video stands (`StuckVideoRule`); a stuck mpv gets SIGTERM, SIGKILL
/// after `termGrace`, and the log says why. When it outlives SIGKILL by `killGrace`, the wait
/// logs that and waits on without feeding the watchdog, so the service manager restarts the
/// player. A video that moves is never ended, however long it plays.
MpvWaitOutcome waitForMpv(ChildProcess& mpv, const std::string& ipcSocketPath, const std::string& videoPath,
                          const MpvWaitOptions& options = {});

}  // namespace orvanta
