#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "player_process.h"

namespace orvanta::e2e {

/// A screen grab: rows of `width * 3` RGB bytes.
struct ScreenFrame {
  /// Width in pixels.
  int width = 0;
  /// Height in pixels.
  int height = 0;
  /// The pixels, row by row.
  std::vector<uint8_t> rgb;
};

/// An Xvfb server for one player run. It runs in a mount namespace of its own that shares the
/// sandbox's /tmp, where its socket lies, and picks a display number that no other X server on
/// the machine has (`-displayfd`).
class XScreen {
 public:
  /// Starts Xvfb with one `width` × `height` screen of depth 24 and waits until it takes
  /// connections; `ok()` tells whether it did.
  XScreen(const Sandbox& sandbox, int width, int height);
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;
  /// Ends the server and waits for it.
  ~XScreen();

  /// Whether the server is up; when not, `startError()` says why.
  [[nodiscard]] bool ok() const { return !display_.empty(); }
  /// Why the server did not come up (its standard error).
  [[nodiscard]] std::string startError() const;
  /// The DISPLAY value for clients, like ":3".
  [[nodiscard]] const std::string& display() const { return display_; }

  /// Grabs the whole screen with ffmpeg's x11grab, with the mouse pointer drawn in as x11grab
  /// does by default.
  [[nodiscard]] Result<ScreenFrame> grab() const;
  /// Grabs `count` frames at `rate` frames/s, the pointer left out.
  [[nodiscard]] Result<std::vector<ScreenFrame>> grabFrames(int count, int rate) const;

 private:
  enum class Pointer { kDrawn, kLeftOut };
  [[nodiscard]] Result<std::vector<ScreenFrame>> grabFrames(int count, int rate, Pointer pointer) const;
  // A sandbox root whose tmp is the player's /tmp, for a helper process of the screen.
  std::string sharedTmpRoot(const std::string& name) const;

  const Sandbox& sandbox_;
  int width_;
  int height_;
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace orvanta::e2e
