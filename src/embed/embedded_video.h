#pragma once

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/aligned_buffer.h"
#include "base/error.h"
#include "base/cpu_count.h"
#include "embed/mpv_terminations.h"
#include "embed/shared_gl_context.h"
#include "geometry/pixel_size.h"
#include "video/late_frame_rule.h"
#include "video/libmpv.h"
#include "video/stuck_video.h"

namespace orvanta {

/// How an embedded video is decoded.
struct EmbeddedVideoOptions {
  /// mpv's hardware decoder, a copy-back form; software decoding follows where it fails.
  std::string hwdec = "auto-safe";
  /// How libmpv turns a decoded frame into the texture's pixels.
  enum class Drawing {
    kGl,        // with its GL shaders, in the shared context: for a GPU
    kSoftware,  // on the CPU into the texture's memory: where GL is itself drawn by the CPU,
                // whose shaders cost far more than a scaler made for the CPU
  };
  Drawing drawing = Drawing::kGl;
  /// libavcodec's threads for a software decoder: one per CPU the player may use, at most two,
  /// not its own default of one more per core. Each thread holds about two frames of its own
  /// (some 7 MiB at 1080p) in each of the two decoders open around a change, so four threads
  /// hold some 40 MiB more than two. Two decode 1080p30 H.264 on a Pi 4's or 5's cores (a Pi 5
  /// has no H.264 decoder of its own; with a board's hardware decoder the count does not apply);
  /// a Pi 3 or Zero 2 W (512 MB) plays 1080p through its hardware decoder.
  int decoderThreads = static_cast<int>(std::min(usableCpuCount(), 2u));
};

/// One video played by libmpv inside the player's process and drawn, frame by frame, into an
/// SDL texture of the video's size (within the renderer's largest texture), which the loop then
/// draws like a picture. It opens paused, showing its first frame once decoded, and plays when
/// told; at its end the last frame stays. No audio. Main thread only, like the renderer.
class EmbeddedVideo {
 public:
  /// Where the video stands.
  enum class Phase {
    kOpening,  // loading, no frame yet
    kReady,    // its first frame is in the texture, paused
    kPlaying,
    kEnded,    // played to its end; the last frame stays in the texture
    kFailed,   // libmpv could not open or decode it; `failure` says why
  };

  /// What a video is played with; each outlives the videos.
  struct Services {
    const LibMpv& mpv;
    SharedGlContext& gl;
    SDL_Renderer* renderer;
    /// Where libmpv's end runs, off the main thread.
    MpvTerminations& terminations;
    /// With Drawing::kSoftware, where a frame is drawn before its upload, in rows aligned for
    /// libmpv's SIMD code. One for all videos: only the main thread draws, and each frame goes
    /// up at once, so nothing stays in it between two frames.
    AlignedBuffer& softwareFrame;
  };

  /// Starts loading `path` (a relative path is taken as a file, never as a protocol or an
  /// option). Fails only when libmpv cannot be set up; a file that does not play fails later,
  /// through `phase`.
  [[nodiscard]] static Result<std::unique_ptr<EmbeddedVideo>> open(const Services& services, const std::string& path,
                                                                   const EmbeddedVideoOptions& options);
  /// Frees the decoder's GL objects, then ends libmpv through the terminations.
  ~EmbeddedVideo();
  EmbeddedVideo(const EmbeddedVideo&) = delete;
  EmbeddedVideo& operator=(const EmbeddedVideo&) = delete;

  using Clock = std::chrono::steady_clock;

  /// Takes in what libmpv reported at `now` and draws its newest frame into the texture when it
  /// has one; never waits. Returns whether the texture changed.
  bool update(Clock::time_point now);

  /// Starts playback of a video that is ready, at `now`: its first frame, on screen already,
  /// stays for its own duration (by the file's frame rate), then libmpv plays on, unpaused by
  /// the `update` at or after that time. Every frame is shown, late through a short stall; once
  /// the video trails the clock by more than `kLateBudget`, late frames are dropped for the rest
  /// of it.
  void play(Clock::time_point now);

  /// How far a video may trail the clock, beyond the frame on screen, before it drops frames.
  static constexpr std::chrono::milliseconds kLateBudget{500};

  [[nodiscard]] Phase phase() const { return phase_; }
  /// Why the video failed, "" unless it did.
  [[nodiscard]] const std::string& failure() const { return failure_; }
  /// The file as it was opened.
  [[nodiscard]] const std::string& path() const { return path_; }
  /// The texture holding the frame drawn last; null before the first.
  [[nodiscard]] SDL_Texture* texture() const { return texture_; }
  /// What the stuck-video rule reads: position, pause, end and frame rate.
  [[nodiscard]] const MpvPlaybackState& playbackState() const { return state_; }
  /// How long the video has left to play, by its length and position; nullopt while either is
  /// unknown (a stream has no length).
  [[nodiscard]] std::optional<double> secondsLeft() const;
  /// Whether the video fell behind the clock and now drops late frames.
  [[nodiscard]] bool droppingLateFrames() const { return droppingLateFrames_; }
  /// How many frames have been drawn into the texture.
  [[nodiscard]] std::uint64_t framesDrawn() const { return framesDrawn_; }

 private:
  EmbeddedVideo(const Services& services, std::string path, EmbeddedVideoOptions::Drawing drawing);
  void takeEvents();
  // Unpauses libmpv once the first frame has had its time (`unpauseAt_`).
  void unpauseWhenDue(Clock::time_point now);
  void fail(std::string why);
  bool drawFrame();
  Status renderGl();
  Status renderSoftware();
  bool ensureTexture();

  const LibMpv& mpv_;
  SharedGlContext& gl_;
  SDL_Renderer* renderer_;
  MpvTerminations& terminations_;
  AlignedBuffer& softwareFrame_;
  const std::string path_;
  const EmbeddedVideoOptions::Drawing drawing_;
  mpv_handle* handle_ = nullptr;
  mpv_render_context* render_ = nullptr;
  // Raised by libmpv's render thread when it has something to draw; taken by `update`. The
  // render context, which holds its address, is freed first.
  std::atomic<bool> renderWanted_{false};
  Phase phase_ = Phase::kOpening;
  std::string failure_;
  std::string lastError_;  // libmpv's last error line
  MpvPlaybackState state_;
  std::optional<double> duration_;  // the video's length in seconds, once known
  std::optional<double> containerFps_;  // the file's frame rate, once known
  // Playing, but libmpv still paused on the first frame until then; nullopt once unpaused.
  std::optional<Clock::time_point> unpauseAt_;
  LateFrameRule late_{kLateBudget};
  bool lateRuleDone_ = false;        // the rule has spoken; it is asked no more
  bool droppingLateFrames_ = false;  // libmpv's "framedrop" is on
  bool loaded_ = false;    // the file is open
  PixelSize size_;          // the video's display size once known
  PixelSize textureFor_;    // the video size `texture_` was made for
  SDL_Texture* texture_ = nullptr;
  std::uint64_t framesDrawn_ = 0;
};

}  // namespace orvanta
