#pragma once

#include <stop_token>
#include <string>

#include "player/reload_preparation.h"
#include "playlist/slideshow_media.h"

namespace orvanta {

class SlideshowLoop;

/// What a reload reads: the start-up values, passed on unchanged.
struct ReloadSettings {
  std::string playlistPath;
  MediaOptions media;  // dir, override, QR switch, QR directory, decode target, budgets, workers
  /// Ends a preparation under way when the player is stopped.
  std::stop_token shutdown;
};

/// Carries out playlist reloads without stopping the picture: a request starts reading and
/// decoding the new list off the render thread, and the new list starts at the first item
/// boundary at which it is ready. Main thread only.
class PlaylistReloader {
 public:
  explicit PlaylistReloader(ReloadSettings settings);

  /// A reload was asked for (the loop took it from its requests); requests not carried out yet
  /// make one reload.
  void request() { requested_ = true; }
  /// Once per picture pass: takes a pending request and starts preparing the new list; a request
  /// made while one is being prepared starts it again, so the newest document wins.
  void poll(SlideshowLoop& loop);
  /// At an item boundary. With the display: installs a list that is ready and starts it at its
  /// first item, or logs the failure of one that failed; a list still being prepared waits for a
  /// later boundary. Without the display (after a video): carries out a pending request at once,
  /// from the picture headers alone unless a prepared list is ready. Returns true when a new
  /// list was installed.
  bool atBoundary(SlideshowLoop& loop);
  /// Whether a request waits or a new list is being prepared.
  [[nodiscard]] bool pending() const;

 private:
  void install(SlideshowLoop& loop, ReloadedMedia reloaded);

  ReloadSettings settings_;
  bool requested_ = false;
  ReloadPreparation preparation_;
};

}  // namespace orvanta
