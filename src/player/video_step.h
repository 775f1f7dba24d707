#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "display/console.h"
#include "display/display_handover.h"
#include "geometry/orientation.h"
#include "player/slideshow_loop.h"
#include "playlist/slideshow_media.h"

namespace orvanta {

/// One video for the external player.
struct VideoRequest {
  std::string path;
  /// The panel's orientation; the video turns with it unless it is pre-rotated.
  Orientation orientation = Orientation::Upright;
  std::string qrPngPath;  // "" for no overlay
  int screenWidth = 0;
  int screenHeight = 0;
};

/// What the video step uses besides the loop; the defaults are the real display operations.
struct VideoStepSettings {
  MediaOptions media;  // dir, duration override, QR switch and QR directory
  /// Plays one video to its end; true only when the player exited with status 0. Only then is
  /// the video reported.
  std::function<bool(const VideoRequest& request)> playVideo;
  /// The console devices that are kept in graphics mode.
  ConsoleAccess console;
  /// Takes the display back at the start-up size.
  DisplayMaker createDisplay;
  /// Whether a reload is pending or being prepared, asked (nothing is consumed) after each video.
  std::function<bool()> reloadPending;
  /// Runs once the display is released: asks the workers for the pictures coming up.
  std::function<void(SlideshowLoop& loop)> preparePictures;
  /// Turns the running video at `path` for an orientation asked for while it plays; called on
  /// the thread that asks.
  std::function<void(Orientation orientation, const std::string& path)> turnRunningVideo;
};

/// Plays the current video item: darkens and releases the display (the textures go, the decoded
/// pixels stay), runs the video (turning it when another orientation is asked for meanwhile),
/// reports it, advances, and takes the display back unless the next item is a video too and no
/// reload is pending. Ends the loop when the display or the tables cannot be rebuilt.
void runVideoStep(SlideshowLoop& loop, const VideoStepSettings& settings);

/// Starts reading the next video ahead during the last two seconds of the current image.
void lookAheadForVideo(SlideshowLoop& loop, double elapsed, const std::string& dir);

/// Reads the first 10 MiB of a video file on a task of its own, so the file is in the cache
/// when the player starts; failures are ignored.
void prefetchVideoFile(const std::string& path);

}  // namespace orvanta
