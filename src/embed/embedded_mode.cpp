/*
 * Sets up in-process video playback and keeps the crash marks in step with the videos it opens and
 * closes. `setUp` gathers the GL context, libmpv, the decoder choice and the marks, and gives up
 * with null if either of the first two is not to be had. `open` and `close` then bracket the life
 * of a video with its mark, so a mark still present at the next start points to a run that died.
 */
#include "embed/embedded_mode.h"

#include <utility>

#include "base/log.h"
#include "video/embedded_hwdec.h"
#include "video/mpv_probe.h"

namespace orvanta {

std::unique_ptr<EmbeddedMode> EmbeddedMode::setUp(SDL_Renderer* renderer, const EmbeddedModeOptions& options) {
  Result<std::unique_ptr<SharedGlContext>> gl = SharedGlContext::create(renderer);
  if (!gl) {
    logf("⚠️ Eingebettete Videos nicht möglich ({}) – Videos laufen über mpv", gl.error());
    return nullptr;
  }
  Result<LibMpv> mpv = loadLibMpv(options.library);
  if (!mpv) {
    logf("⚠️ Eingebettete Videos nicht möglich ({}) – Videos laufen über mpv", mpv.error());
    return nullptr;
  }
  EmbeddedVideoOptions videoOptions;
  videoOptions.hwdec =
      embeddedHwdec(options.environment, classifyPiModel(readPiBoardModel(options.boardModel)));
  // When GL itself is computed on the CPU, frames are drawn by libmpv's software output instead of
  // going through that rasteriser.
  if (isSoftwareRasteriser((*gl)->rasteriser())) videoOptions.drawing = EmbeddedVideoOptions::Drawing::kSoftware;
  if (mpvProbeEnabled(options.environment)) {
    logLine("ℹ️ ORVANTA_DISPLAY_MPV_PROBE gilt nicht für eingebettete Videos: libmpv versucht den Decoder selbst");
  }
  EmbeddedVideoMarks marks = EmbeddedVideoMarks::load(options.marksPath);
  for (const std::string& video : marks.newlySetAside()) {
    logf("⚠️ {} war beim Ende eines abgestürzten Laufs offen – es läuft ab jetzt über mpv", video);
  }
  logf("🎬 Eingebettete Videos: libmpv im Player (hwdec={}, Bilder per {})", videoOptions.hwdec,
       videoOptions.drawing == EmbeddedVideoOptions::Drawing::kGl ? "GL" : "CPU");
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<EmbeddedMode>(
      new EmbeddedMode(std::move(*mpv), std::move(*gl), renderer, std::move(marks), std::move(videoOptions)));
}

EmbeddedMode::EmbeddedMode(LibMpv mpv, std::unique_ptr<SharedGlContext> gl, SDL_Renderer* renderer,
                           EmbeddedVideoMarks marks, EmbeddedVideoOptions videoOptions)
    : mpv_(mpv),
      gl_(std::move(gl)),
      renderer_(renderer),
      marks_(std::move(marks)),
      videoOptions_(std::move(videoOptions)) {}

EmbeddedMode::~EmbeddedMode() = default;

Result<std::unique_ptr<EmbeddedVideo>> EmbeddedMode::open(const std::string& video) {
  // The mark is written before libmpv touches the file, so a crash during opening is recorded too.
  if (Status marked = marks_.markOpen(video); !marked) return fail(marked.error().wrap("mark"));
  Result<std::unique_ptr<EmbeddedVideo>> opened =
      gl_ ? EmbeddedVideo::open({mpv_, *gl_, renderer_, terminations_, softwareFrame_}, video, videoOptions_)
          : fail("no GL context for the renderer");
  // An ordinary error is not a crash: without this the video would be set aside at the next start.
  if (!opened) (void)marks_.markClosed(video);
  return opened;
}

Status EmbeddedMode::useRenderer(SDL_Renderer* renderer) {
  // The old context goes before a new one is made. If that fails, gl_ stays null and `open`
  // reports an error instead of using it.
  gl_.reset();
  renderer_ = renderer;
  Result<std::unique_ptr<SharedGlContext>> gl = SharedGlContext::create(renderer);
  if (!gl) return fail(gl.error().wrap("shared GL context"));
  gl_ = std::move(*gl);
  return {};
}

void EmbeddedMode::close(std::unique_ptr<EmbeddedVideo> video) {
  // The path is copied because the video is destroyed before its mark is removed; a crash during
  // that destruction thus still leaves the mark behind.
  const std::string path = video->path();
  video.reset();
  (void)marks_.markClosed(path);
}

}  // namespace orvanta
