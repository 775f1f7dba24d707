#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "embed/embedded_mode.h"
#include "player/drawn_video.h"
#include "playlist/slideshow_media.h"

namespace orvanta {

/// What the loop's drawn videos need besides the embedded mode.
struct EmbeddedVideoSourceSettings {
  /// The media directory the entries' file names are in.
  std::string dir;
  QrCodes qrCodes = QrCodes::On;
  std::string qrDir;
  /// How long the end of a closed video may run before the watchdog is no longer fed.
  std::chrono::milliseconds endLimit = std::chrono::seconds(10);
};

/// The loop's drawn videos, played by libmpv in the embedded video mode. Main thread only.
class EmbeddedVideoSource final : public DrawnVideoSource {
 public:
  /// `mode` outlives this source and every video it opens.
  EmbeddedVideoSource(EmbeddedMode& mode, EmbeddedVideoSourceSettings settings);

  [[nodiscard]] std::unique_ptr<DrawnVideo> open(const MediaEntry& entry, SDL_Renderer* renderer) override;
  void attachQr(SDL_Renderer* renderer, MediaEntry& entry, Orientation orientation) override;
  [[nodiscard]] bool ending() override;
  [[nodiscard]] bool healthy() override;

 private:
  EmbeddedMode& mode_;
  EmbeddedVideoSourceSettings settings_;
  bool usable_ = true;        // false once the mode could not follow a new renderer
  bool watchdogLeft_ = false;  // the hung end has been logged
};

}  // namespace orvanta
