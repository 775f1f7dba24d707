#pragma once

#include <SDL2/SDL.h>

#include <memory>
#include <string>

#include "base/aligned_buffer.h"
#include "base/error.h"
#include "embed/embedded_video.h"
#include "embed/mpv_terminations.h"
#include "embed/shared_gl_context.h"
#include "video/board_model.h"
#include "video/embedded_video_marks.h"
#include "video/libmpv.h"
#include "video/mpv_environment.h"

namespace orvanta {

/// Where the embedded video mode finds what it needs; the defaults are the installed library,
/// the fixed marks path and the board's model files.
struct EmbeddedModeOptions {
  std::string library = kLibMpvName;
  std::string marksPath = std::string(kDefaultEmbeddedVideoMarksPath);
  BoardModelPaths boardModel = {};
  /// The ORVANTA_DISPLAY_MPV_ variables: the decoder, and the trial runs this mode does not do.
  MpvEnvironment environment = {};
};

/// The embedded video mode, set up for the player's renderer: libmpv loaded, a GL context
/// sharing the renderer's textures, the decoder chosen, and the marks of an earlier run read.
/// Main thread only.
class EmbeddedMode {
 public:
  /// Sets the mode up for `renderer`. Where it cannot be (a renderer that does not draw with
  /// GL, libmpv missing), logs one line saying so and returns null: videos are then handed to
  /// mpv as in the default mode. Logs each video an earlier run died with, and that the trial
  /// runs of ORVANTA_DISPLAY_MPV_PROBE are not made in this mode when they are asked for.
  [[nodiscard]] static std::unique_ptr<EmbeddedMode> setUp(SDL_Renderer* renderer,
                                                           const EmbeddedModeOptions& options = {});
  ~EmbeddedMode();
  EmbeddedMode(const EmbeddedMode&) = delete;
  EmbeddedMode& operator=(const EmbeddedMode&) = delete;

  /// Whether `video` plays in this mode: not when an earlier run died with it open.
  [[nodiscard]] bool playsHere(const std::string& video) const { return !marks_.setAside(video); }

  /// Marks `video` open, then starts loading it paused. Fails when the mark cannot be written
  /// (the video then plays in the default mode) or libmpv cannot be set up for it.
  [[nodiscard]] Result<std::unique_ptr<EmbeddedVideo>> open(const std::string& video);

  /// Closes `video` (opened by `open`) and takes its mark away.
  void close(std::unique_ptr<EmbeddedVideo> video);
  /// Draws with `renderer` from now on, after the display was made again; every video opened
  /// before must be closed. Fails when no GL context can share with it (the mode is then unusable).
  [[nodiscard]] Status useRenderer(SDL_Renderer* renderer);
  /// The renderer the videos are drawn for.
  [[nodiscard]] SDL_Renderer* renderer() const { return renderer_; }
  /// Where libmpv's ends run.
  [[nodiscard]] MpvTerminations& terminations() { return terminations_; }

 private:
  EmbeddedMode(LibMpv mpv, std::unique_ptr<SharedGlContext> gl, SDL_Renderer* renderer, EmbeddedVideoMarks marks,
               EmbeddedVideoOptions videoOptions);

  LibMpv mpv_;
  std::unique_ptr<SharedGlContext> gl_;
  SDL_Renderer* renderer_;
  EmbeddedVideoMarks marks_;
  EmbeddedVideoOptions videoOptions_;
  MpvTerminations terminations_;
  AlignedBuffer softwareFrame_;  // the videos' CPU drawing, main thread only
};

}  // namespace orvanta
