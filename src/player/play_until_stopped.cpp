#include "player/play_until_stopped.h"

#include <SDL2/SDL.h>
#include <malloc.h>

#include "base/debug_log.h"
#include "control/command_socket.h"
#include "control/playback_reporter.h"
#include "control/preview_capture.h"
#include "player/boundary_reload.h"
#include "player/command_actions.h"
#include "player/config.h"
#include "player/embedded_video_source.h"
#include "player/video_step.h"
#include "video/mpv_ipc.h"
#include "video/mpv_launch.h"
#include "base/executable_search.h"
#include "base/log.h"
#include "base/resource_limits.h"
#include "display/display_handover.h"
#include "player/slideshow_loop.h"
#include "playlist/qr_files.h"
#include "playlist/picture_cache.h"
#include "picture/picture_upload.h"
#include "playlist/slideshow_media.h"
#include "webrtc/gst_stream_options.h"

namespace orvanta {
namespace {

// Logs the missing mpv once, when the tables hold a video.
void checkMpvForVideos(const SlideshowMedia& media, const std::string& searchPath) {
  for (size_t i = 0; i < media.itemCount(); ++i) {
    if (!media.isVideo(i)) continue;
    if (!findExecutable("mpv", searchPath)) {
      logLine("❌ mpv ist nicht installiert – Video-Items können nicht abgespielt werden.");
      logLine("   Bitte installieren: sudo apt install mpv");
    }
    return;
  }
}

// Gives the playback reports still queued their last chance while `releaseDisplay` lets the
// display go, logs the end, shuts SDL down and ends the process. Command threads may still post
// to the loop's requests, so nothing is destroyed.
[[noreturn]] void teardown(const std::function<void()>& releaseDisplay, PlaybackReporter* reports = nullptr) {
  // The reports' last pass runs while the display is released, and its second counts from now.
  if (reports != nullptr) reports->startLastPass();
  releaseDisplay();
  if (reports != nullptr) reports->finish();
  logLine("Slideshow beendet");
  SDL_Quit();
  exitProcess(0);
}

// The screen as SDL brought it up.
struct Screen {
  DisplayHandles display;
  int width = 0;
  int height = 0;
};

// Brings up SDL's video, hides the pointer and makes the window and renderer at the display's
// current size; a failure ends the process.
Screen bringUpDisplay() {
  // The signal watcher owns SIGINT and SIGTERM; SDL must not install handlers of its own.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) fatalf("SDL Init Error: {}", SDL_GetError());
  // No mouse pointer over the slideshow. SDL keeps this in its global mouse state until
  // SDL_Quit and applies it to every window it makes from now on, including those made again
  // after a video; on KMS/DRM the pointer would otherwise appear with the first window.
  (void)SDL_ShowCursor(SDL_DISABLE);

  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(0, &mode) != 0) fatalf("Konnte DisplayMode nicht ermitteln: {}", SDL_GetError());
  debugLogf("DisplayMode: {}x{} (refresh={}Hz)", mode.w, mode.h, mode.refresh_rate);
  auto created = createWindowAndRenderer(mode.w, mode.h);
  if (!created) fatalf("Window/Renderer Error: {}", created.error());
  return Screen{*created, mode.w, mode.h};
}

// Shows black until the player is stopped, then ends the process.
[[noreturn]] void showBlackAndEnd(DisplayHandles& display, const LoopRequests& requests, ServiceNotifier& notifier) {
  showBlackUntilQuit(display.renderer, requests, pollSdlEvents, &notifier);
  teardown([&display] { releaseSDLDisplay(display); });
}

// Where the pictures come from, how large they are decoded, the memory they may take and the
// workers that decode them.
MediaOptions mediaOptionsFor(const PlayerSetup& setup, const PlayPaths& paths, const Screen& screen,
                             WorkerPool& workers) {
  MediaOptions options;
  options.dir = setup.options.dir;
  options.durationOverride = setup.options.duration;
  options.qrCodes = setup.qrEnabled ? QrCodes::On : QrCodes::Off;
  options.qrDir = paths.qrDir;
  options.decode = decodeTargetFor(screen.display.renderer, screen.width, screen.height);
  options.budgets = pictureBudgetsFor(physicalMemoryBytes(), setup.environment.pictureMemoryMb,
                                      setup.environment.textureMemoryMb);
  options.workers = &workers;
  debugLogf("Bilder: {}x{} höchstens {}x{}, Speicher {} MiB Pixel, {} MiB Texturen, {} Worker", screen.width,
            screen.height, options.decode.maxTextureWidth, options.decode.maxTextureHeight,
            options.budgets.pixelBytes >> 20, options.budgets.textureBytes >> 20, workers.size());
  return options;
}

// Decodes the playlist's pictures and uploads the first two; the others follow a step per pass
// once the first is on screen. A stop during the decode ends the player as a stop in the loop
// does; nothing to show leaves the black screen.
SlideshowMedia loadFirstPictures(Screen& screen, const PlayerSetup& setup, const MediaOptions& options,
                                 const LoopRequests& requests, ServiceNotifier& notifier) {
  MediaOptions firstUpload = options;
  firstUpload.budgets.textureBytes = 0;
  const std::stop_token shutdown = requests.shutdownToken();
  SlideshowMedia media =
      loadPlaylistTextures(screen.display.renderer, setup.playlist, firstUpload, setup.orientation, shutdown);
  if (shutdown.stop_requested()) {
    teardown([&] {
      media.destroyTextures();
      releaseSDLDisplay(screen.display);
    });
  }
  if (media.itemCount() == 0) {
    logLine("⚠️  Keine Items geladen - zeige schwarzen Bildschirm");
    showBlackAndEnd(screen.display, requests, notifier);
  }
  return media;
}

LoopOptions loopOptionsFor(const PlayerSetup& setup, const Screen& screen) {
  LoopOptions options;
  options.fade = setup.options.fade ? LoopOptions::Fade::On : LoopOptions::Fade::Off;
  options.fadeDurationSeconds = setup.options.fadeDuration;
  options.testMode = setup.testMode ? TestMode::On : TestMode::Off;
  options.screenWidth = screen.width;
  options.screenHeight = screen.height;
  return options;
}

// What the running slideshow uses beside the loop. Made once; the process ends without
// destroying it, since other threads may still hold parts of it.
struct SlideshowParts {
  PlaylistReloader reloader;
  PictureCache pictures;
  PreviewCapture preview;
  PlaybackReporter reports;
  WebRTCStream& liveView;
  ServiceNotifier& notifier;
};

// The video step's parts: mpv with the environment's settings, the display made again at the
// start-up size, the pictures asked for while mpv plays.
VideoStepSettings videoSettingsFor(const PlayerSetup& setup, const MediaOptions& media, SlideshowParts& parts) {
  VideoStepSettings video;
  video.media = media;
  video.reloadPending = [&parts] { return parts.reloader.pending(); };
  video.preparePictures = [&parts](SlideshowLoop& loop) { loop.tendPictures(parts.pictures); };
  video.createDisplay = [](int width, int height) { return createWindowAndRenderer(width, height); };
  MpvLaunchOptions launch;
  launch.environment = setup.environment.mpv;
  launch.wait.watchdog = &parts.notifier;
  video.playVideo = [launch](const VideoRequest& request) {
    return runVideoPlayer(request.path, request.orientation, request.qrPngPath, request.screenWidth,
                          request.screenHeight, launch);
  };
  video.turnRunningVideo = [](Orientation orientation, const std::string& path) {
    turnRunningVideo(orientation, path);
  };
  return video;
}

// The embedded video mode, when it is switched on and can be set up for the renderer; null
// leaves every video to mpv. Lives as long as the process, like the loop's other parts.
DrawnVideoSource* drawnVideosFor(const PlayerSetup& setup, const PlayPaths& paths, const Screen& screen,
                                 const MediaOptions& media) {
  if (!setup.embedVideo) return nullptr;
  EmbeddedModeOptions options;
  options.environment = setup.environment.mpv;
  static std::unique_ptr<EmbeddedMode> mode = EmbeddedMode::setUp(screen.display.renderer, options);
  if (!mode) return nullptr;
  EmbeddedVideoSourceSettings settings;
  settings.dir = media.dir;
  settings.qrCodes = media.qrCodes;
  settings.qrDir = paths.qrDir;
  static EmbeddedVideoSource source(*mode, std::move(settings));
  return &source;
}

LoopHooks hooksFor(SlideshowParts& parts, VideoStepSettings video, const Screen& screen, const std::string& dir) {
  LoopHooks hooks;
  hooks.notifyPlaybackEnded = [&parts](const std::string& socketPath, const std::string& fileId,
                                       std::chrono::system_clock::time_point playedAt) {
    parts.reports.notifyPlaybackEnded(socketPath, fileId, playedAt);
  };
  hooks.reloadAsked = [&parts] { parts.reloader.request(); };
  hooks.boundaryReload = [&parts](SlideshowLoop& loop) { return parts.reloader.atBoundary(loop); };
  hooks.preparePictures = [&parts](SlideshowLoop& loop) {
    parts.reloader.poll(loop);
    loop.tendPictures(parts.pictures);
  };
  hooks.pumpFrame = [&parts, size = PixelSize{screen.width, screen.height}](
                        SDL_Renderer* renderer, Orientation orientation, std::uint64_t generation,
                        ScreenContents contents, const std::function<void()>& drawAgain) {
    parts.liveView.pumpWebRTCFrame(renderer, size, orientation, generation, contents, drawAgain);
  };
  hooks.capturePreview = [&parts](SDL_Renderer* renderer, int width, int height) {
    return parts.preview.TryFulfill(renderer, width, height);
  };
  hooks.videoStep = [video = std::move(video)](SlideshowLoop& loop) { runVideoStep(loop, video); };
  hooks.serviceNotifier = &parts.notifier;
  hooks.lookAhead = [dir](SlideshowLoop& loop, double elapsed) { lookAheadForVideo(loop, elapsed, dir); };
  return hooks;
}

}  // namespace

void showBlackUntilQuit(SDL_Renderer* renderer, const LoopRequests& requests,
                        const std::function<bool()>& pollSdlEvents, ServiceNotifier* notifier) {
  bool stop = false;
  while (!stop && !requests.shuttingDown()) {
    if (notifier != nullptr) notifier->feed();
    if (pollSdlEvents()) stop = true;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    if (notifier != nullptr) notifier->ready();
    SDL_Delay(16);
  }
}

void playUntilStopped(PlayerSetup setup, const PlayPaths& paths, LoopRequests& requests) {
  // READY once a loop that draws runs; from then on the watchdog hears from the main thread.
  ServiceNotifier notifier(setup.environment.serviceManager);
  if (setup.qrEnabled) ensureAllQRFiles(setup.playlist, paths.qrDir);
  debugLogf("Debug aktiviert (config.json/env): type={}, items={}, qrEnabled={}", setup.playlist.Type,
            setup.playlist.Items.size(), setup.qrEnabled);
  Screen screen = bringUpDisplay();
  if (setup.playlist.Items.empty()) {
    logLine("⚠️  Keine Items in playlist.json - zeige schwarzen Bildschirm");
    showBlackAndEnd(screen.display, requests, notifier);
  }

  if (auto raised = raiseOpenFileLimit(); !raised) debugLogf("Descriptor-Limit: {}", raised.error());
  // Decoded pictures are megabytes each and come and go for the whole run: above 256 KiB every
  // allocation gets pages of its own, given back when it is freed. Left to itself, glibc raises
  // that limit after the first frees and keeps freed pictures in its heaps, spread over the
  // workers' arenas.
  (void)mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Pictures are decoded on one worker per core; they live as long as the process. SDL_image
  // keeps per-thread state on threads SDL did not start, which each worker frees as it ends.
  static WorkerPool workers(defaultWorkerCount(), SDL_TLSCleanup);
  const MediaOptions mediaOptions = mediaOptionsFor(setup, paths, screen, workers);
  SlideshowMedia media = loadFirstPictures(screen, setup, mediaOptions, requests, notifier);
  checkMpvForVideos(media, paths.searchPath);

  // The live view: set up on request by a connection thread, fed by the loop.
  WebRTCStream liveView(gstStreamOptions());
  PreviewOptions previewOptions;
  previewOptions.path = paths.previewFile;
  SlideshowParts parts{PlaylistReloader(ReloadSettings{setup.options.playlist, mediaOptions, requests.shutdownToken()}),
                       PictureCache(mediaOptions), PreviewCapture(previewOptions), PlaybackReporter(), liveView,
                       notifier};
  LoopHooks hooks = hooksFor(parts, videoSettingsFor(setup, mediaOptions, parts), screen, mediaOptions.dir);
  hooks.drawnVideos = drawnVideosFor(setup, paths, screen, mediaOptions);
  SlideshowLoop loop(loopOptionsFor(setup, screen), screen.display, std::move(media), setup.orientation, requests,
                     LoopClock{}, std::move(hooks));

  startCommandSocket(commandSocketPath(setup.environment.commandSocket),
                     commandActions(requests, paths.config, setup.displayOption, [&liveView] { liveView.startWebRTC(); }));
  loop.Run();
  teardown([&loop] { loop.releaseDisplay(); }, &parts.reports);
}

}  // namespace orvanta
