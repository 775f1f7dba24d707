#include "embed/embedded_video.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "base/debug_log.h"
#include "picture/picture_decode.h"
#include "picture/picture_upload.h"

namespace orvanta {
namespace {

// The properties the video watches, by the id libmpv reports them with.
enum PropertyId : std::uint64_t {
  kTimePos = 1,
  kPause,
  kEofReached,
  kFrameRate,
  kWidth,
  kHeight,
  kDuration,
  kContainerFps,
};

// The most frames a second a first frame is held for: beyond it, a rate is taken as nonsense.
constexpr double kMaxFrameRate = 240;

// Adapts SDL's lookup to the signature libmpv expects; the context argument is not needed. Lookups
// depend on the current GL context, so the render context is created inside `withContext`.
void* glProcAddress(void*, const char* name) { return SDL_GL_GetProcAddress(name); }

// A property's value of each format the video watches; absent or of another format reads as
// none, false or 0.
std::optional<double> doubleValue(const mpv_event_property& property) {
  // libmpv reports a property that is currently unavailable without data, for example the position
  // before a file is loaded.
  if (property.data == nullptr || property.format != MPV_FORMAT_DOUBLE) return std::nullopt;
  return *static_cast<const double*>(property.data);
}
bool flagValue(const mpv_event_property& property) {
  // libmpv passes a flag as an int, so reading it as a bool would use the wrong size.
  return property.data != nullptr && property.format == MPV_FORMAT_FLAG && *static_cast<const int*>(property.data) != 0;
}
int sizeValue(const mpv_event_property& property) {
  if (property.data == nullptr || property.format != MPV_FORMAT_INT64) return 0;
  // Clamping before the cast keeps the value within int: -1 becomes 0, which `ensureTexture`
  // treats as not yet known, and 70000 becomes 65536.
  return static_cast<int>(std::clamp<int64_t>(*static_cast<const int64_t*>(property.data), 0, 1 << 16));
}

// A local file, never an option or a protocol ("./" before a relative path).
std::string localFileArgument(const std::string& path) { return path.starts_with('/') ? path : "./" + path; }

}  // namespace

EmbeddedVideo::EmbeddedVideo(const Services& services, std::string path, EmbeddedVideoOptions::Drawing drawing)
    : mpv_(services.mpv),
      gl_(services.gl),
      renderer_(services.renderer),
      terminations_(services.terminations),
      softwareFrame_(services.softwareFrame),
      path_(std::move(path)),
      drawing_(drawing) {}

Result<std::unique_ptr<EmbeddedVideo>> EmbeddedVideo::open(const Services& services, const std::string& path,
                                                            const EmbeddedVideoOptions& options) {
  const LibMpv& mpv = services.mpv;
  SharedGlContext& gl = services.gl;
  std::unique_ptr<EmbeddedVideo> video(new EmbeddedVideo(services, path, options.drawing));
  video->handle_ = mpv.create();
  if (video->handle_ == nullptr) return orvanta::fail("libmpv: no player instance");
  const bool onCpu = options.drawing == EmbeddedVideoOptions::Drawing::kSoftware;
  const std::array<std::pair<const char*, std::string>, 25> settings = {{
      {"config", "no"},
      {"load-scripts", "no"},
      {"terminal", "no"},
      {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"},
      {"osc", "no"},
      {"ytdl", "no"},
      {"idle", "yes"},
      {"vo", "libmpv"},
      {"hwdec", options.hwdec},
      // Copy-back decoders hand their frames over in memory: no GPU interop is loaded.
      {"gpu-hwdec-interop", "no"},
      {"aid", "no"},
      {"ao", "null"},
      {"sid", "no"},
      {"sub-auto", "no"},
      {"audio-file-auto", "no"},
      {"pause", "yes"},
      {"keep-open", "yes"},
      // Two videos open at once stay within a few tens of MB on a 512 MB board.
      {"demuxer-max-bytes", "16MiB"},
      {"demuxer-max-back-bytes", "0"},
      {"cache", "no"},
      {"vd-lavc-threads", std::to_string(options.decoderThreads)},
      // Drawing on the CPU, a frame of the texture's size is converted by libswscale's SIMD
      // converters. mpv's default (zimg, or libswscale with exact rounding) takes several times
      // as long per frame; when the frame must be scaled, the scaler stays bicubic.
      {"sws-allow-zimg", onCpu ? "no" : "yes"},
      {"sws-fast", onCpu ? "yes" : "no"},
      // Every frame is shown, late through a short stall of the loop; `LateFrameRule` turns
      // dropping on when the board does not keep up.
      {"framedrop", "no"},
  }};
  for (const auto& [name, value] : settings) {
    if (const int set = mpv.setOptionString(video->handle_, name, value.c_str()); set < 0) {
      return orvanta::fail(fmt::format("libmpv: option {}={}: {}", name, value, mpv.errorString(set)));
    }
  }
  mpv.requestLogMessages(video->handle_, "error");
  if (const int initialized = mpv.initialize(video->handle_); initialized < 0) {
    return orvanta::fail(fmt::format("libmpv: {}", mpv.errorString(initialized)));
  }
  mpv.observeProperty(video->handle_, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
  mpv.observeProperty(video->handle_, kPause, "pause", MPV_FORMAT_FLAG);
  mpv.observeProperty(video->handle_, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
  mpv.observeProperty(video->handle_, kFrameRate, "estimated-vf-fps", MPV_FORMAT_DOUBLE);
  mpv.observeProperty(video->handle_, kWidth, "dwidth", MPV_FORMAT_INT64);
  mpv.observeProperty(video->handle_, kHeight, "dheight", MPV_FORMAT_INT64);
  mpv.observeProperty(video->handle_, kDuration, "duration", MPV_FORMAT_DOUBLE);
  mpv.observeProperty(video->handle_, kContainerFps, "container-fps", MPV_FORMAT_DOUBLE);

  int created = 0;
  if (options.drawing == EmbeddedVideoOptions::Drawing::kSoftware) {
    char apiType[] = MPV_RENDER_API_TYPE_SW;
    std::array<mpv_render_param, 2> params{{{MPV_RENDER_PARAM_API_TYPE, apiType}, {MPV_RENDER_PARAM_INVALID, nullptr}}};
    created = mpv.renderContextCreate(&video->render_, video->handle_, params.data());
  } else {
    gl.withContext([&] {
      mpv_opengl_init_params glInit{glProcAddress, nullptr};
      char apiType[] = MPV_RENDER_API_TYPE_OPENGL;
      std::array<mpv_render_param, 3> params{{{MPV_RENDER_PARAM_API_TYPE, apiType},
                                              {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
                                              {MPV_RENDER_PARAM_INVALID, nullptr}}};
      created = mpv.renderContextCreate(&video->render_, video->handle_, params.data());
    });
  }
  if (created < 0) return orvanta::fail(fmt::format("libmpv: render context: {}", mpv.errorString(created)));
  mpv.renderContextSetUpdateCallback(
      video->render_, [](void* wanted) { static_cast<std::atomic<bool>*>(wanted)->store(true); },
      &video->renderWanted_);

  const std::string file = localFileArgument(path);
  std::array<const char*, 3> load{"loadfile", file.c_str(), nullptr};
  if (const int loaded = mpv.command(video->handle_, load.data()); loaded < 0) {
    return orvanta::fail(fmt::format("libmpv: loadfile: {}", mpv.errorString(loaded)));
  }
  return video;
}

// The render context must be freed before the player it belongs to is destroyed, and a GL one
// needs its context current for that. The null checks cover an `open` that stopped halfway.
EmbeddedVideo::~EmbeddedVideo() {
  if (render_ != nullptr) {
    if (drawing_ == EmbeddedVideoOptions::Drawing::kGl) {
      gl_.withContext([this] { mpv_.renderContextFree(render_); });
    } else {
      mpv_.renderContextFree(render_);
    }
  }
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (handle_ == nullptr) return;
  // The lambda copies the function and the handle instead of capturing `this`, because it may run
  // after this object is gone.
  terminations_.run([terminate = mpv_.terminateDestroy, handle = handle_] { terminate(handle); });
}

void EmbeddedVideo::play(Clock::time_point now) {
  if (phase_ != Phase::kReady) return;
  phase_ = Phase::kPlaying;
  // libmpv counts the first frame as shown while it was paused and draws the second one at
  // once: the first is held for its own duration first.
  const double rate = containerFps_.value_or(0);
  const auto hold = rate > 0 && rate <= kMaxFrameRate
                        ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / rate))
                        : Clock::duration::zero();
  unpauseAt_ = now + hold;
  late_.started(*unpauseAt_, state_.position.value_or(0));
  unpauseWhenDue(now);
}

void EmbeddedVideo::unpauseWhenDue(Clock::time_point now) {
  if (!unpauseAt_ || now < *unpauseAt_) return;
  unpauseAt_.reset();
  mpv_.setPropertyString(handle_, "pause", "no");
}

bool EmbeddedVideo::update(Clock::time_point now) {
  takeEvents();
  if (phase_ == Phase::kFailed) return false;
  unpauseWhenDue(now);
  if (phase_ == Phase::kPlaying && !lateRuleDone_ && late_.behind(now, state_)) {
    lateRuleDone_ = true;
    if (const int set = mpv_.setPropertyString(handle_, "framedrop", "vo"); set < 0) {
      debugLogf("Video hinkt hinterher, framedrop nicht gesetzt: {} ({})", path_, mpv_.errorString(set));
    } else {
      droppingLateFrames_ = true;
      debugLogf("Video hinkt hinterher, späte Bilder werden ausgelassen: {} (bei {:.2f} s)", path_,
                state_.position.value_or(0));
    }
  }
  bool changed = false;
  if (renderWanted_.exchange(false) && (mpv_.renderContextUpdate(render_) & MPV_RENDER_UPDATE_FRAME) != 0) {
    changed = drawFrame();
    if (changed && phase_ == Phase::kOpening) phase_ = Phase::kReady;
  }
  if (phase_ == Phase::kPlaying && state_.atEnd) phase_ = Phase::kEnded;
  return changed;
}

void EmbeddedVideo::takeEvents() {
  for (;;) {
    mpv_event* event = mpv_.waitEvent(handle_, 0);
    if (event == nullptr || event->event_id == MPV_EVENT_NONE) return;
    switch (event->event_id) {
      case MPV_EVENT_FILE_LOADED:
        loaded_ = true;
        break;
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event->data);
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
          fail(lastError_.empty() ? mpv_.errorString(end->error)
                                  : fmt::format("{} ({})", mpv_.errorString(end->error), lastError_));
        } else if (end->reason == MPV_END_FILE_REASON_EOF && !loaded_) {
          fail("no video in the file");
        } else if (phase_ == Phase::kPlaying) {
          phase_ = Phase::kEnded;
        }
        break;
      }
      case MPV_EVENT_LOG_MESSAGE: {
        const auto* message = static_cast<const mpv_event_log_message*>(event->data);
        std::string text = fmt::format("{}: {}", message->prefix, message->text);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        lastError_ = std::move(text);
        break;
      }
      case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* property = static_cast<const mpv_event_property*>(event->data);
        switch (event->reply_userdata) {
          case kTimePos:
            state_.position = doubleValue(*property);
            break;
          case kPause:
            state_.paused = flagValue(*property);
            break;
          case kEofReached:
            state_.atEnd = flagValue(*property);
            break;
          case kFrameRate:
            state_.frameRate = doubleValue(*property);
            break;
          case kWidth:
            size_.width = sizeValue(*property);
            break;
          case kHeight:
            size_.height = sizeValue(*property);
            break;
          case kDuration:
            duration_ = doubleValue(*property);
            break;
          case kContainerFps:
            containerFps_ = doubleValue(*property);
            break;
          default:
            break;
        }
        break;
      }
      default:
        break;
    }
  }
}

std::optional<double> EmbeddedVideo::secondsLeft() const {
  // A duration or position that is unknown or not finite gives no answer, so callers must handle
  // an empty result.
  if (!duration_ || !state_.position || !std::isfinite(*duration_) || !std::isfinite(*state_.position)) {
    return std::nullopt;
  }
  // The position can run slightly past the stated duration: 10.0 and 10.04 give 0, not -0.04.
  return std::max(0.0, *duration_ - *state_.position);
}

void EmbeddedVideo::fail(std::string why) {
  // The first reason is kept, since later errors are often consequences of it.
  if (phase_ == Phase::kFailed) return;
  phase_ = Phase::kFailed;
  failure_ = std::move(why);
}

bool EmbeddedVideo::ensureTexture() {
  // Width and height arrive as separate events, so one can be known before the other.
  if (size_.width <= 0 || size_.height <= 0) return false;
  // textureFor_ holds the video's size, not the texture's, which may be smaller. Comparing it with
  // the texture's own size would rebuild a scaled-down texture at each frame.
  if (texture_ != nullptr && textureFor_ == size_) return true;
  // As large as the screen shows it in either turn, never larger than the video, within the
  // renderer's largest texture: the rule a picture is decoded by.
  int screenWidth = 0;
  int screenHeight = 0;
  if (SDL_GetRendererOutputSize(renderer_, &screenWidth, &screenHeight) != 0) {
    fail(fmt::format("video texture: {}", SDL_GetError()));
    return false;
  }
  const PixelSize size = decodedSizeFor(size_.width, size_.height, decodeTargetFor(renderer_, screenWidth, screenHeight));
  // Freed first, so the old and the new texture never take up memory together. If creation then
  // fails, texture_ is null and the destructor has nothing to free twice.
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  // libmpv's GL output is RGBA in memory order; its CPU output is written as "bgr0" (RGB888).
  const Uint32 format =
      drawing_ == EmbeddedVideoOptions::Drawing::kGl ? SDL_PIXELFORMAT_ABGR8888 : SDL_PIXELFORMAT_RGB888;
  texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STATIC, size.width, size.height);
  if (texture_ == nullptr) {
    fail(fmt::format("video texture {}x{}: {}", size.width, size.height, SDL_GetError()));
    return false;
  }
  // Recorded only after success, so the size always belongs to an existing texture.
  textureFor_ = size_;
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
  return true;
}

bool EmbeddedVideo::drawFrame() {
  if (!ensureTexture()) {
    // Its size comes with the next events: the frame is drawn at the next pass.
    if (phase_ != Phase::kFailed) renderWanted_.store(true);
    return false;
  }
  // Both ways fill the same texture, so the code that shows the video need not know which was
  // used.
  Status drawn = drawing_ == EmbeddedVideoOptions::Drawing::kGl ? renderGl() : renderSoftware();
  if (!drawn) {
    fail(drawn.error().message);
    return false;
  }
  ++framesDrawn_;
  return true;
}

Status EmbeddedVideo::renderGl() {
  return gl_.drawInto(texture_, [this](const SharedGlContext::Target& target) -> Status {
    // The final 0 tells libmpv that the framebuffer's internal format is unknown.
    mpv_opengl_fbo fbo{static_cast<int>(target.framebuffer), target.width, target.height, 0};
    int flip = 0;  // a texture's first row is the picture's top
    int block = 0;  // the loop paces itself
    std::array<mpv_render_param, 4> params{{{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                            {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                            {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                            {MPV_RENDER_PARAM_INVALID, nullptr}}};
    const int rendered = mpv_.renderContextRender(render_, params.data());
    if (rendered < 0) return orvanta::fail(fmt::format("libmpv: render: {}", mpv_.errorString(rendered)));
    return {};
  });
}

Status EmbeddedVideo::renderSoftware() {
  int width = 0;
  int height = 0;
  // The size is read from the texture, which can be smaller than the video; libmpv scales to
  // whatever size it is given.
  if (SDL_QueryTexture(texture_, nullptr, nullptr, &width, &height) != 0) return orvanta::fail(SDL_GetError());
  // libmpv's scaler writes straight into rows aligned as its SIMD code wants them; the texture
  // then takes the frame in one upload.
  size_t stride = alignedUp(static_cast<size_t>(width) * 4, AlignedBuffer::kAlignment);
  // A 1280x720 frame needs at least 1280 * 4 * 720 = 3,686,400 bytes, and more if alignment pads
  // the rows.
  const size_t bytes = stride * static_cast<size_t>(height);
  // The buffer is shared through the services and only grows here, so it may be larger than this
  // frame needs; alternating between two video sizes does not allocate each time.
  if (softwareFrame_.size() < bytes) softwareFrame_ = AlignedBuffer(bytes);
  if (softwareFrame_.data() == nullptr) return orvanta::fail(fmt::format("no memory for a {}x{} frame", width, height));
  // These locals are passed by address and must live until the render call returns.
  std::array<int, 2> size{width, height};
  // RGB888 holds 0x00RRGGBB in each 32-bit word.
  std::string format = SDL_BYTEORDER == SDL_LIL_ENDIAN ? "bgr0" : "0rgb";
  int block = 0;
  std::array<mpv_render_param, 6> params{{{MPV_RENDER_PARAM_SW_SIZE, size.data()},
                                          {MPV_RENDER_PARAM_SW_FORMAT, format.data()},
                                          {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                          {MPV_RENDER_PARAM_SW_POINTER, softwareFrame_.data()},
                                          {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                          {MPV_RENDER_PARAM_INVALID, nullptr}}};
  const int rendered = mpv_.renderContextRender(render_, params.data());
  if (rendered < 0) return orvanta::fail(fmt::format("libmpv: render: {}", mpv_.errorString(rendered)));
  // The stride is passed as the pitch so that SDL skips the padding at the end of each row. The
  // upload happens before returning because the next drawing may overwrite the shared buffer.
  if (SDL_UpdateTexture(texture_, nullptr, softwareFrame_.data(), static_cast<int>(stride)) != 0) {
    return orvanta::fail(SDL_GetError());
  }
  return {};
}

}  // namespace orvanta
