#include "player/play_until_stopped.h"

#include <SDL2/SDL.h>
#include <malloc.h>

#include "base/debug_log.h"
#include "control/command_socket.h"
#include "control/playback_reporter.h"
#include "control/preview_capture.h"
#include "player/boundary_reload.h"
#include "player/config.h"
#include "player/video_step.h"
#include "video/mpv_ipc.h"
#include "video/mpv_launch.h"
#include "playlist/playlist_reload.h"
#include "base/executable_search.h"
#include "base/log.h"
#include "base/resource_limits.h"
#include "display/display_handover.h"
#include "player/shutdown_signals.h"
#include "player/slideshow_loop.h"
#include "playlist/qr_files.h"
#include "playlist/picture_cache.h"
#include "picture/picture_upload.h"
#include "playlist/slideshow_media.h"
#include "webrtc/global_stream.h"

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

// Releases whatever the slideshow left, gives the playback reports still queued their last
// chance, logs the end, shuts SDL down and ends the process. Command threads may still post to
// the loop's requests, so nothing is destroyed.
[[noreturn]] void teardown(DisplayHandles& display, SlideshowMedia& media, PlaybackReporter* reports = nullptr) {
  // The reports' last pass runs while the display is released, and its second counts from now.
  if (reports != nullptr) reports->startLastPass();
  media.destroyTextures();
  releaseSDLDisplay(display);
  if (reports != nullptr) reports->finish();
  logLine("Slideshow beendet");
  SDL_Quit();
  exitProcess(0);
}

// The four command-socket actions of a running slideshow. They run on the connection threads
// and change nothing of the loop's own: an orientation is posted for the loop to take.
CommandActions commandActions(LoopRequests& requests, const ConfigPaths& config, Orientation displayOption) {
  CommandActions actions;
  actions.onReloadDisplay = [&requests, config, displayOption] {
    requests.requestOrientation(readDisplayConfig(config, displayOption).orientation);
  };
  actions.onReloadPlaylist = [] { requestPlaylistReload(); };
  actions.onEnableWebRTC = [] { startWebRTC(); };
  actions.onCapturePreview = [] { requestPreviewCapture(); };
  return actions;
}

}  // namespace

void showBlackUntilQuit(SDL_Renderer* renderer, const std::atomic<int32_t>& shutdownFlag,
                        const std::function<bool()>& pollSdlEvents, ServiceNotifier* notifier) {
  bool stop = false;
  while (!stop && shutdownFlag.load() != 1) {
    if (notifier != nullptr) notifier->feed();
    if (pollSdlEvents()) stop = true;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    if (notifier != nullptr) notifier->ready();
    SDL_Delay(16);
  }
}

void playUntilStopped(PlayerSetup setup, const PlayPaths& paths) {
  // READY once a loop that draws runs; from then on the watchdog hears from the main thread.
  ServiceNotifier notifier(setup.environment.serviceManager);
  const bool qrEnabled = setup.qrEnabled;
  if (qrEnabled) ensureAllQRFiles(setup.playlist, paths.qrDir);
  debugLogf("Debug aktiviert (config.json/env): type={}, items={}, qrEnabled={}", setup.playlist.Type,
            setup.playlist.Items.size(), qrEnabled);

  // The signal watcher owns SIGINT and SIGTERM; SDL must not install handlers of its own.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) fatalf("SDL Init Error: {}", SDL_GetError());
  // No mouse pointer over the slideshow. SDL keeps this in its global mouse state until
  // SDL_Quit and applies it to every window it makes from now on, including those made again
  // after a video; on KMS/DRM the pointer would otherwise appear with the first window.
  (void)SDL_ShowCursor(SDL_DISABLE);

  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(0, &mode) != 0) fatalf("Konnte DisplayMode nicht ermitteln: {}", SDL_GetError());
  const int screenWidth = mode.w;
  const int screenHeight = mode.h;
  debugLogf("DisplayMode: {}x{} (refresh={}Hz)", screenWidth, screenHeight, mode.refresh_rate);

  auto created = createWindowAndRenderer(screenWidth, screenHeight);
  if (!created) fatalf("Window/Renderer Error: {}", created.error());
  DisplayHandles display = *created;

  SlideshowMedia noMedia;
  if (setup.playlist.Items.empty()) {
    logLine("⚠️  Keine Items in playlist.json - zeige schwarzen Bildschirm");
    showBlackUntilQuit(display.renderer, shutdownRequested, pollSdlEvents, &notifier);
    teardown(display, noMedia);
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

  MediaOptions mediaOptions;
  mediaOptions.dir = setup.options.dir;
  mediaOptions.durationOverride = setup.options.duration;
  mediaOptions.qrCodes = qrEnabled ? QrCodes::On : QrCodes::Off;
  mediaOptions.qrDir = paths.qrDir;
  mediaOptions.decode = decodeTargetFor(display.renderer, screenWidth, screenHeight);
  mediaOptions.budgets = pictureBudgetsFor(physicalMemoryBytes(), setup.environment.pictureMemoryMb,
                                           setup.environment.textureMemoryMb);
  mediaOptions.workers = &workers;
  debugLogf("Bilder: {}x{} höchstens {}x{}, Speicher {} MiB Pixel, {} MiB Texturen, {} Worker", screenWidth,
            screenHeight, mediaOptions.decode.maxTextureWidth, mediaOptions.decode.maxTextureHeight,
            mediaOptions.budgets.pixelBytes >> 20, mediaOptions.budgets.textureBytes >> 20, workers.size());
  // Only the first two pictures go up now; the others follow a step per pass once the first is
  // on screen.
  MediaOptions firstUpload = mediaOptions;
  firstUpload.budgets.textureBytes = 0;
  const std::stop_token shutdown = setup.shutdown.get_token();
  SlideshowMedia media =
      loadPlaylistTextures(display.renderer, setup.playlist, firstUpload, setup.orientation, shutdown);
  // A stop during the decode ends the player as a stop in the loop does.
  if (shutdown.stop_requested()) teardown(display, media);
  if (media.itemCount() == 0) {
    logLine("⚠️  Keine Items geladen - zeige schwarzen Bildschirm");
    showBlackUntilQuit(display.renderer, shutdownRequested, pollSdlEvents, &notifier);
    teardown(display, noMedia);
  }
  checkMpvForVideos(media, paths.searchPath);

  LoopOptions loopOptions;
  loopOptions.fade = setup.options.fade ? LoopOptions::Fade::On : LoopOptions::Fade::Off;
  loopOptions.fadeDurationSeconds = setup.options.fadeDuration;
  loopOptions.testMode = setup.testMode ? TestMode::On : TestMode::Off;
  loopOptions.screenWidth = screenWidth;
  loopOptions.screenHeight = screenHeight;

  PlaylistReloader reloader(ReloadSettings{setup.options.playlist, mediaOptions, shutdown}, playlistReloadRequested);
  PictureCache pictures(mediaOptions);
  PreviewOptions previewOptions;
  previewOptions.path = paths.previewFile;
  PreviewCapture preview(previewOptions);
  PlaybackReporter reports;
  LoopHooks hooks;
  hooks.notifyPlaybackEnded = [&reports](const std::string& socketPath, const std::string& fileId,
                                         std::chrono::system_clock::time_point playedAt) {
    reports.notifyPlaybackEnded(socketPath, fileId, playedAt);
  };
  hooks.boundaryReload = [&reloader](SlideshowLoop& loop) { return reloader.atBoundary(loop); };
  auto tendPictures = [&pictures](SlideshowLoop& loop) {
    pictures.tend(loop.media(), loop.currentIndex(), loop.display().renderer, loop.orientation());
  };
  hooks.preparePictures = [&reloader, tendPictures](SlideshowLoop& loop) {
    reloader.poll(loop);
    tendPictures(loop);
  };
  hooks.pumpFrame = [screenWidth, screenHeight](SDL_Renderer* renderer, Orientation orientation,
                                                const std::function<void()>& drawAgain) {
    pumpWebRTCFrame(renderer, {screenWidth, screenHeight}, orientation, drawAgain);
  };
  hooks.capturePreview = [&preview](SDL_Renderer* renderer, int width, int height) {
    preview.TryFulfill(renderer, width, height);
  };
  VideoStepSettings video;
  video.media = mediaOptions;
  video.reloadPending = [&reloader] { return reloader.pending(); };
  video.preparePictures = tendPictures;
  video.createDisplay = [](int width, int height) { return createWindowAndRenderer(width, height); };
  MpvLaunchOptions launch;
  launch.environment = setup.environment.mpv;
  launch.wait.watchdog = &notifier;
  video.playVideo = [launch](const VideoRequest& request) {
    return runVideoPlayer(request.path, request.orientation, request.qrPngPath, request.screenWidth,
                          request.screenHeight, launch);
  };
  video.turnRunningVideo = [](Orientation orientation, const std::string& path) {
    turnRunningVideo(orientation, path);
  };
  hooks.videoStep = [video](SlideshowLoop& loop) { runVideoStep(loop, video); };
  hooks.serviceNotifier = &notifier;
  hooks.lookAhead = [dir = mediaOptions.dir](SlideshowLoop& loop, double elapsed) {
    lookAheadForVideo(loop, elapsed, dir);
  };
  SlideshowLoop loop(loopOptions, display, std::move(media), std::move(setup.playlist), setup.orientation,
                     shutdownRequested, LoopClock{}, std::move(hooks));

  startCommandSocket(commandSocketPath(setup.environment.commandSocket),
                     commandActions(loop.requests(), paths.config, setup.displayOption));
  loop.Run();
  teardown(loop.display(), loop.media(), &reports);
}

}  // namespace orvanta
