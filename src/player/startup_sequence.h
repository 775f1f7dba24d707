#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "player/startup.h"

namespace orvanta {

/// The fixed places the display side uses, bound in one place; tests point them elsewhere.
struct SequencePaths {
  std::string qrDir = "/tmp";
  /// The executable search path used to look for mpv; empty means the PATH variable.
  std::string searchPath;
};

/// Clears to black and presents, every 16 ms, until a quit event, Escape or the shutdown flag.
void showBlackUntilQuit(SDL_Renderer* renderer, const std::atomic<int32_t>& shutdownFlag,
                        const std::function<bool()>& pollQuit);

/// Brings up SDL and the display, loads the media, runs the slideshow (or the black screen when
/// there is nothing to show) and tears down. Returns the exit status of a normal end; fatal
/// SDL failures end the process with status 1.
[[nodiscard]] int runStartupSequence(PlayerSetup setup, const SequencePaths& paths);

}  // namespace orvanta
