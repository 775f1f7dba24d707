/*
 * Supplies the slideshow loop with videos that libmpv plays inside the player, and decides for
 * each one whether it is drawn here or left to the external mpv. A null from opening means the
 * latter, and one failed switch to a new renderer makes that the answer for the rest of the run.
 * An opened video forwards its calls to the embedded one it owns and, when destroyed, hands that
 * back to the mode. The mode's running terminations then show whether a closed video is still
 * being ended, and for how long.
 */
#include "player/embedded_video_source.h"

#include <utility>

#include "base/log.h"
#include "playlist/playlist.h"

namespace orvanta {
namespace {

// One video of the embedded mode, closed through the mode so that its mark goes with it.
class EmbeddedDrawnVideo final : public DrawnVideo {
 public:
  EmbeddedDrawnVideo(EmbeddedMode& mode, std::unique_ptr<EmbeddedVideo> video)
      : mode_(mode), video_(std::move(video)) {}
  ~EmbeddedDrawnVideo() override { mode_.close(std::move(video_)); }
  EmbeddedDrawnVideo(const EmbeddedDrawnVideo&) = delete;
  EmbeddedDrawnVideo& operator=(const EmbeddedDrawnVideo&) = delete;

  void update(Clock::time_point now) override { (void)video_->update(now); }
  void play(Clock::time_point now) override { video_->play(now); }
  std::optional<double> secondsLeft() const override { return video_->secondsLeft(); }
  [[nodiscard]] Phase phase() const override {
    switch (video_->phase()) {
      case EmbeddedVideo::Phase::kOpening: return Phase::kOpening;
      case EmbeddedVideo::Phase::kReady: return Phase::kReady;
      case EmbeddedVideo::Phase::kPlaying: return Phase::kPlaying;
      case EmbeddedVideo::Phase::kEnded: return Phase::kEnded;
      case EmbeddedVideo::Phase::kFailed: return Phase::kFailed;
    }
    // Reached only if the phase holds none of the values above; the switch has no default, so a
    // compiler can warn about an enumerator that is not mapped.
    return Phase::kFailed;
  }
  [[nodiscard]] std::string failure() const override { return video_->failure(); }
  [[nodiscard]] SDL_Texture* texture() const override { return video_->texture(); }
  [[nodiscard]] std::uint64_t framesDrawn() const override { return video_->framesDrawn(); }
  [[nodiscard]] MpvPlaybackState playbackState() const override { return video_->playbackState(); }

 private:
  EmbeddedMode& mode_;
  std::unique_ptr<EmbeddedVideo> video_;
};

}  // namespace

EmbeddedVideoSource::EmbeddedVideoSource(EmbeddedMode& mode, EmbeddedVideoSourceSettings settings)
    : mode_(mode), settings_(std::move(settings)) {}

std::unique_ptr<DrawnVideo> EmbeddedVideoSource::open(const MediaEntry& entry, SDL_Renderer* renderer) {
  if (!usable_) return nullptr;
  const std::string path = mediaPath(settings_.dir, entry.fileName);
  // Asked before the renderer is compared, so a video left to mpv does not make the mode switch
  // renderers.
  if (!mode_.playsHere(path)) {
    logf("🎥 {} läuft über mpv: es war beim Absturz eines früheren Laufs offen", path);
    return nullptr;
  }
  // The display was made again for a video handed to mpv: the mode follows the new renderer.
  if (renderer != mode_.renderer()) {
    if (Status followed = mode_.useRenderer(renderer); !followed) {
      logf("⚠️ Eingebettete Videos nicht mehr möglich ({}) – Videos laufen über mpv", followed.error());
      // Nothing sets this back, so later calls return null at once without trying the renderer
      // again.
      usable_ = false;
      return nullptr;
    }
  }
  Result<std::unique_ptr<EmbeddedVideo>> opened = mode_.open(path);
  if (!opened) {
    logf("⚠️ Video nicht eingebettet ({}) – läuft über mpv: {}", opened.error(), path);
    return nullptr;
  }
  return std::make_unique<EmbeddedDrawnVideo>(mode_, std::move(*opened));
}

void EmbeddedVideoSource::attachQr(SDL_Renderer* renderer, MediaEntry& entry, Orientation orientation) {
  if (settings_.qrCodes == QrCodes::On) attachVideoQrTexture(renderer, entry, settings_.qrDir, orientation);
}

bool EmbeddedVideoSource::ending() { return mode_.terminations().oldestRunning().has_value(); }

bool EmbeddedVideoSource::healthy() {
  const std::optional<MpvTerminations::Clock::duration> oldest = mode_.terminations().oldestRunning();
  // Exactly at the limit still counts as healthy: with 10 s, an end running for 10 s passes and
  // one running for 10.001 s does not.
  if (!oldest || *oldest <= settings_.endLimit) return true;
  if (!watchdogLeft_) {
    logf("❌ libmpv beendet ein Video seit {} s nicht – keine Watchdog-Meldungen mehr, der Dienst wird neu "
         "gestartet",
         std::chrono::duration_cast<std::chrono::seconds>(*oldest).count());
    // Silences only the log line; the result is worked out anew at each call and turns true again
    // once the hung end is over.
    watchdogLeft_ = true;
  }
  return false;
}

}  // namespace orvanta
