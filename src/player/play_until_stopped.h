#pragma once

#include <SDL2/SDL.h>

#include <functional>
#include <string>

#include "base/service_notifier.h"
#include "control/preview_capture.h"
#include "player/loop_requests.h"
#include "player/startup.h"
#include "qr/qr_path.h"

namespace orvanta {

/// The fixed places the display side uses, bound in one place; tests point them elsewhere.
struct PlayPaths {
  std::string qrDir = std::string(kDefaultQrDirectory);
  /// config.json and the orientation file, re-read when the orientation is reloaded.
  ConfigPaths config;
  /// Where the preview capture is written.
  std::string previewFile = std::string(kDefaultPreviewPath);
  /// The executable search path used to look for mpv; empty means the PATH variable.
  std::string searchPath;
};

/// Clears to black and presents, every 16 ms, until `pollSdlEvents` reports a quit event or
/// Escape, or a shutdown is posted to `requests` (one posted before it started included).
/// `notifier` (may be null) is told READY after the first frame and fed at every pass.
void showBlackUntilQuit(SDL_Renderer* renderer, const LoopRequests& requests,
                        const std::function<bool()>& pollSdlEvents, ServiceNotifier* notifier = nullptr);

/// The rest of the process's life after the start-up: brings up SDL and the display, loads the
/// media, opens the command socket, runs the slideshow (or the black screen when there is
/// nothing to show) until it is stopped, tears down and ends the process with status 0. Fatal
/// SDL failures end it with status 1. Other threads reach the slideshow through `requests`, the
/// one the signal watcher was given at start-up; it must outlive the process's threads.
[[noreturn]] void playUntilStopped(PlayerSetup setup, const PlayPaths& paths, LoopRequests& requests);

}  // namespace orvanta
