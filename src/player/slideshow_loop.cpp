#include "player/slideshow_loop.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/debug_log.h"
#include "base/log.h"
#include "display/draw.h"
#include "player/environment.h"
#include "playlist/playlist.h"
#include "video/video_orientation.h"

namespace orvanta {
namespace {

constexpr uint32_t kFrameDelayMs = 16;
// While a video plays, a pass that drew nothing costs little, and a frame must not wait a
// whole picture pass for its turn.
constexpr uint32_t kVideoFrameDelayMs = 4;

SDL_Texture* qrTextureAt(const SlideshowMedia& media, int index) {
  const MediaEntry* entry = media.at(index);
  return entry != nullptr ? entry->qrTexture.get() : nullptr;
}

const SDL_Rect* rectAt(const RectList& rects, int index) {
  if (!rects || index < 0 || static_cast<size_t>(index) >= rects->size()) return nullptr;
  return &(*rects)[static_cast<size_t>(index)];
}

std::string_view typeAt(const SlideshowMedia& media, int index) {
  const MediaEntry* entry = media.at(index);
  if (entry == nullptr) return "";
  return kindName(entry->isVideo() ? ItemKind::Video : ItemKind::Image);
}

// Hands the textures of pictures that the new table shares with the old one over to it; entries
// of the new table that show the same picture share its texture.
void carryTexturesOver(SlideshowMedia& from, SlideshowMedia& to) {
  std::unordered_map<const DecodedPicture*, MediaEntry*> byPicture;
  for (MediaEntry& entry : from.entries) {
    if (entry.pixels && entry.texture) byPicture.emplace(entry.pixels.get(), &entry);
  }
  for (MediaEntry& entry : to.entries) {
    if (!entry.pixels) continue;
    auto found = byPicture.find(entry.pixels.get());
    if (found == byPicture.end()) continue;
    MediaEntry& old = *found->second;
    entry.texture = old.texture;
    if (old.qrTexture && old.qrCode == entry.qrCode && old.id == entry.id && old.position == entry.position) {
      entry.qrTexture = std::move(old.qrTexture);
      entry.qrOrientation = old.qrOrientation;
    }
  }
}

}  // namespace

bool pollSdlEvents() {
  bool quit = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
      quit = true;
    }
  }
  return quit;
}

SlideshowLoop::SlideshowLoop(LoopOptions options, DisplayHandles display, SlideshowMedia media,
                             Orientation orientation, LoopRequests& requests, LoopClock clock, LoopHooks hooks)
    : options_(std::move(options)),
      display_(display),
      media_(std::move(media)),
      state_(orientation, computeItemRects(orientation, options_.screenWidth, options_.screenHeight, media_.sizes(),
                                           options_.testMode)),
      requests_(requests),
      clock_(std::move(clock)),
      hooks_(std::move(hooks)) {
  if (!clock_.pollSdlEvents) clock_.pollSdlEvents = pollSdlEvents;
  if (!hooks_.textureSerials) hooks_.textureSerials = textureSerial;
  size_t count = media_.itemCount();
  currentIndex_ = 0;
  nextIndex_ = count > 1 ? 1 : 0;
  itemStartTime_ = clock_.now();
  prefetchedIndex_ = -1;
  if (debugEnabled()) {
    debugLogf("Start Slideshow-Loop: current={} ({}), next={} ({})", currentIndex_,
              typeAt(media_, currentIndex_), nextIndex_, typeAt(media_, nextIndex_));
  }
}

void SlideshowLoop::Run() {
  while (RunPass()) {
  }
}

bool SlideshowLoop::RunPass() {
  if (!running_ || requests_.shuttingDown()) return false;
  // An end of libmpv that hangs leaves the watchdog unfed: the service manager restarts us.
  const bool healthy = hooks_.drawnVideos == nullptr || hooks_.drawnVideos->healthy();
  if (hooks_.serviceNotifier != nullptr && healthy) hooks_.serviceNotifier->feed();
  if (clock_.pollSdlEvents()) running_ = false;
  takeRequests();

  if (media_.isVideo(static_cast<size_t>(currentIndex_)) && !takeDrawnVideo()) {
    if (hooks_.videoStep) {
      hooks_.videoStep(*this);
    } else {
      advanceItem();
    }
    return true;
  }
  itemPass();
  return true;
}

bool SlideshowLoop::takeDrawnVideo() {
  if (video_) return true;
  if (hooks_.drawnVideos == nullptr || display_.renderer == nullptr) return false;
  if (nextVideoIndex_ == currentIndex_) {
    // Opened ahead, or tried ahead and handed to the video step.
    video_ = std::move(nextVideo_);
    nextVideoIndex_ = -1;
  } else {
    video_ = hooks_.drawnVideos->open(*media_.at(currentIndex_), display_.renderer);
  }
  if (!video_) return false;
  stuck_.emplace(clock_.now(), options_.videoPatience);
  itemStartTime_ = clock_.now();
  return true;
}

void SlideshowLoop::takeRequests() {
  // The QR codes follow in this pass: the picture hook makes them again for the new turn.
  if (std::optional<Orientation> orientation = requests_.takeOrientation()) {
    state_.UpdateDisplay(*orientation, [this](Orientation o) { return rectsFor(o); });
    frameGeneration_.markChanged();
  }
  takeReload();
  // Served at the next drawn frame; a video pass keeps it for the first picture after it.
  if (requests_.takePreviewCapture()) previewWanted_ = true;
}

void SlideshowLoop::takeReload() {
  if (requests_.takePlaylistReload() && hooks_.reloadAsked) hooks_.reloadAsked();
}

void SlideshowLoop::takeReloadAfterVideo() { takeReload(); }

double SlideshowLoop::elapsedSeconds() const {
  auto elapsed = clock_.now() - itemStartTime_;
  return std::chrono::duration<double>(elapsed).count();
}

void SlideshowLoop::itemPass() {
  SDL_Renderer* renderer = display_.renderer;
  if (renderer == nullptr) {
    logLine("❌ Kein SDL-Renderer für Bild-Item – beende Slideshow");
    running_ = false;
    return;
  }
  if (hooks_.preparePictures) hooks_.preparePictures(*this);
  MediaEntry* entry = media_.at(currentIndex_);
  VideoItemEnd videoEnd = VideoItemEnd::kNone;
  if (video_) {
    videoEnd = tendDrawnVideo();
    if (entry->qrOrientation != orientation()) hooks_.drawnVideos->attachQr(renderer, *entry, orientation());
  } else if (entry != nullptr && entry->broken) {
    // Its picture no longer decodes: on to the next item without showing or reporting it.
    advanceItem();
    clock_.delay(kFrameDelayMs);
    return;
  } else if (entry != nullptr && !entry->texture && (entry->decoding || entry->pixels)) {
    // A picture still on its way to the screen: its time starts once it is shown.
    itemStartTime_ = clock_.now();
  }
  const auto now = clock_.now();
  for (DrawnVideo* other : {nextVideo_.get(), heldVideo_.get()}) {
    if (other != nullptr) other->update(now);
  }
  double elapsed = elapsedSeconds();
  releaseHeldVideo(elapsed);
  if (media_.isVideo(static_cast<size_t>(nextIndex_))) {
    openNextVideoAhead(elapsed);
    const bool drawnHere = nextVideoIndex_ == nextIndex_ && nextVideo_;
    if (hooks_.lookAhead && !drawnHere && !video_) hooks_.lookAhead(*this, elapsed);
  }

  SlideshowState::Snapshot snapshot = state_.GetState();
  const std::uint64_t generation = frameGeneration_.observe(frameKey(elapsed, snapshot));
  // A video's frames come at its own rate: a pass between two of them draws nothing, so the
  // decoder keeps the time the screen would take.
  const bool redraw = !(video_ || heldVideo_) || generation != presented_ || previewWanted_;
  if (redraw) drawFrame(elapsed, snapshot, DrawLog::kDebug);
  // Before the item may end and move the indices on, so that a frame drawn again is this one.
  if (hooks_.pumpFrame) {
    hooks_.pumpFrame(renderer, snapshot.orientation, generation,
                     redraw ? ScreenContents::kThisFrame : ScreenContents::kOther,
                     [&] { drawFrame(elapsed, snapshot, DrawLog::kQuiet); });
  }

  if (videoEnd == VideoItemEnd::kPlayed) reportItemEnded();
  if (videoEnd != VideoItemEnd::kNone) {
    advanceItem();
  } else if (!video_ && entry != nullptr && elapsed >= static_cast<double>(entry->duration)) {
    reportItemEnded();
    advanceItem();
  }
  if (redraw) {
    capturePreview();
    SDL_RenderPresent(renderer);
    presented_ = generation;
  }
  if (hooks_.serviceNotifier != nullptr) hooks_.serviceNotifier->ready();
  clock_.delay(video_ ? kVideoFrameDelayMs : kFrameDelayMs);
}

SlideshowLoop::VideoItemEnd SlideshowLoop::tendDrawnVideo() {
  const auto now = clock_.now();
  video_->update(now);
  const std::string& path = media_.at(currentIndex_)->fileName;
  switch (video_->phase()) {
    case DrawnVideo::Phase::kOpening:
      // Its time starts once its first frame shows.
      itemStartTime_ = now;
      break;
    case DrawnVideo::Phase::kReady:
      video_->play(now);
      itemStartTime_ = now;
      debugLogf("Video startet: index={}, path={}", currentIndex_, path);
      return VideoItemEnd::kNone;
    case DrawnVideo::Phase::kPlaying:
      stuck_->answered(now, video_->playbackState());
      break;
    case DrawnVideo::Phase::kEnded:
      logLine("🎥 Video zu Ende");
      return VideoItemEnd::kPlayed;
    case DrawnVideo::Phase::kFailed:
      logf("❌ Video konnte nicht abgespielt werden – übersprungen: {} ({})", path, video_->failure());
      return VideoItemEnd::kSkipped;
  }
  const StuckVideoRule::Verdict verdict = stuck_->verdict(now);
  if (verdict == StuckVideoRule::Verdict::Playing) return VideoItemEnd::kNone;
  const auto still = std::chrono::duration_cast<std::chrono::seconds>(now - stuck_->lastMove()).count();
  const std::optional<double> position = stuck_->position();
  if (position && verdict == StuckVideoRule::Verdict::PositionFrozen) {
    logf("⚠️ Video hängt: Position steht seit {} s bei {:.2f} s – übersprungen: {}", still, *position, path);
  } else {
    logf("⚠️ Video hängt: seit {} s kein Bild – übersprungen: {}", still, path);
  }
  return VideoItemEnd::kSkipped;
}

void SlideshowLoop::openNextVideoAhead(double elapsed) {
  if (hooks_.drawnVideos == nullptr || nextVideoIndex_ == nextIndex_ || nextIndex_ == currentIndex_) return;
  // Two decoders at most: the current video's and the next one's, once the one before has ended.
  if (heldVideo_ || hooks_.drawnVideos->ending()) return;
  const MediaEntry* current = media_.at(currentIndex_);
  if (current == nullptr) return;
  // Its first frame is decoded by the time a cross-fade into it starts.
  const double fade = options_.fade == LoopOptions::Fade::On ? static_cast<double>(options_.fadeDurationSeconds) : 0;
  const double lead = fade + 2.0;
  if (video_) {
    // Once this one plays and has the lead left, so that the next decoder's start does not fall
    // on this one's; at once when its length is not known.
    if (video_->phase() != DrawnVideo::Phase::kPlaying) return;
    const std::optional<double> left = video_->secondsLeft();
    if (left && *left > lead) return;
  } else if (!current->isVideo()) {
    if (elapsed < static_cast<double>(current->duration) - lead) return;
  } else {
    return;
  }
  nextVideo_.reset();
  nextVideoIndex_ = nextIndex_;
  nextVideo_ = hooks_.drawnVideos->open(*media_.at(nextIndex_), display_.renderer);
}

void SlideshowLoop::releaseHeldVideo(double elapsed) {
  if (!heldVideo_) return;
  const bool shown = options_.testMode == TestMode::On || placeItem(currentIndex_, state_.GetState()).has_value();
  const bool fading = options_.fade == LoopOptions::Fade::On && options_.fadeDurationSeconds > 0 &&
                      elapsed < static_cast<double>(options_.fadeDurationSeconds);
  if (shown && !fading) heldVideo_.reset();
}

void SlideshowLoop::closeDrawnVideos() {
  video_.reset();
  nextVideo_.reset();
  nextVideoIndex_ = -1;
  heldVideo_.reset();
  stuck_.reset();
}

std::optional<SlideshowLoop::Placement> SlideshowLoop::placeVideo(const DrawnVideo* video, bool preRotated,
                                                                  Orientation orientation) const {
  SDL_Texture* texture = video != nullptr ? video->texture() : nullptr;
  int width = 0;
  int height = 0;
  if (texture == nullptr || SDL_QueryTexture(texture, nullptr, nullptr, &width, &height) != 0) return std::nullopt;
  // A file made for the panel's turn is shown as it is.
  const Orientation turn = preRotated ? Orientation::Upright : orientation;
  const ImageSize size{static_cast<double>(width), static_cast<double>(height)};
  RectList rects = computeItemRects(turn, options_.screenWidth, options_.screenHeight, {&size, 1}, TestMode::Off);
  const SDL_Rect& rect = (*rects)[0];
  // Shown at its own size, a frame is copied as it is; a CPU-drawn GL copies that far faster.
  const bool unscaled = rect.w == width && rect.h == height;
  return Placement{texture, rect, turn, unscaled ? SDL_ScaleModeNearest : SDL_ScaleModeLinear};
}

std::optional<SlideshowLoop::Placement> SlideshowLoop::placeItem(int index,
                                                                 const SlideshowState::Snapshot& snapshot) const {
  const MediaEntry* entry = media_.at(index);
  if (entry == nullptr) return std::nullopt;
  if (entry->isVideo()) {
    const DrawnVideo* video = index == currentIndex_ ? video_.get()
                              : index == nextVideoIndex_ ? nextVideo_.get()
                                                         : nullptr;
    return placeVideo(video, isPreRotatedVideoPath(entry->fileName), snapshot.orientation);
  }
  const SDL_Rect* rect = rectAt(snapshot.rects, index);
  if (entry->texture == nullptr || rect == nullptr) return std::nullopt;
  return Placement{entry->texture.get(), *rect, snapshot.orientation, std::nullopt};
}

std::optional<Uint8> SlideshowLoop::inAlpha(double elapsed) const {
  if (!heldVideo_ || options_.fade != LoopOptions::Fade::On || options_.fadeDurationSeconds <= 0) return std::nullopt;
  const double progress = std::clamp(elapsed / static_cast<double>(options_.fadeDurationSeconds), 0.0, 1.0);
  return static_cast<Uint8>(progress * 255.0);
}

void SlideshowLoop::capturePreview() {
  // A capture asked for after a turn shows the turn: it waits for the pass that takes it.
  if (!previewWanted_ || !hooks_.capturePreview || requests_.pendingOrientation()) return;
  if (hooks_.capturePreview(display_.renderer, options_.screenWidth, options_.screenHeight)) previewWanted_ = false;
}

void SlideshowLoop::drawFrame(double elapsed, const SlideshowState::Snapshot& snapshot, DrawLog log) {
  SDL_Renderer* renderer = display_.renderer;
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  if (options_.testMode == TestMode::On) {
    const SDL_Color colour = testColour(elapsed);
    SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
    SDL_RenderClear(renderer);
    if (log == DrawLog::kDebug) {
      debugLogf("Debug-Test: Vollbildfarbe gezeichnet (secMod4={})", static_cast<int64_t>(elapsed) % 4);
    }
  } else {
    drawItems(elapsed, snapshot, log);
  }
  drawQrOverlay(snapshot.orientation, log);
}

void SlideshowLoop::drawItems(double elapsed, const SlideshowState::Snapshot& snapshot, DrawLog log) {
  // The last frame of the video before stays until this item is fully in.
  if (std::optional<Placement> held = placeVideo(heldVideo_.get(), heldPreRotated_, snapshot.orientation)) {
    SDL_SetTextureAlphaMod(held->texture, 255);
    drawPlacement(*held);
  }
  std::optional<Placement> current = placeItem(currentIndex_, snapshot);
  if (!current) return;
  const std::optional<Uint8> in = inAlpha(elapsed);
  SDL_SetTextureAlphaMod(current->texture, in.value_or(255));
  if (in) SDL_SetTextureBlendMode(current->texture, SDL_BLENDMODE_BLEND);
  drawPlacement(*current);
  if (const std::optional<Uint8> alpha = fadeAlpha(elapsed, snapshot)) {
    std::optional<Placement> next = placeItem(nextIndex_, snapshot);
    SDL_SetTextureAlphaMod(next->texture, *alpha);
    SDL_SetTextureBlendMode(next->texture, SDL_BLENDMODE_BLEND);
    drawPlacement(*next);
    if (log == DrawLog::kDebug && debugEnabled()) {
      debugLogf("Fade: current={}, next={}, alpha={:.2f}, angle={}", currentIndex_, nextIndex_, *alpha / 255.0,
                drawingAngle(snapshot.orientation));
    }
  } else if (log == DrawLog::kDebug && debugEnabled()) {
    debugLogf("Render {}: index={}, angle={}", video_ ? "Video" : "Bild", currentIndex_,
              drawingAngle(current->orientation));
  }
}

void SlideshowLoop::drawPlacement(const Placement& placed) {
  if (placed.scaleMode) SDL_SetTextureScaleMode(placed.texture, *placed.scaleMode);
  drawItemTexture(display_.renderer, placed.texture, placed.rect, placed.orientation);
}

std::optional<Uint8> SlideshowLoop::fadeAlpha(double elapsed, const SlideshowState::Snapshot& snapshot) const {
  // A video's length is not known ahead: nothing fades in before its end.
  if (video_ || !placeItem(currentIndex_, snapshot)) return std::nullopt;
  // The cross-fade runs in the last fade-duration seconds of the item (all of it when the item
  // is shorter), so the next item is fully in when this one ends. A next video fades in only
  // when it is drawn here.
  const MediaEntry* entry = media_.at(currentIndex_);
  double duration = entry != nullptr ? static_cast<double>(entry->duration) : 0;
  double fadeLength = std::min(static_cast<double>(options_.fadeDurationSeconds), duration);
  double fadeStart = duration - fadeLength;
  bool fading = options_.fade == LoopOptions::Fade::On && options_.fadeDurationSeconds > 0 && fadeLength > 0 &&
                placeItem(nextIndex_, snapshot).has_value() && elapsed >= fadeStart;
  if (!fading) return std::nullopt;
  double progress = std::clamp((elapsed - fadeStart) / fadeLength, 0.0, 1.0);
  return static_cast<Uint8>(progress * 255.0);
}

SDL_Color SlideshowLoop::testColour(double elapsed) {
  const bool green = static_cast<int64_t>(elapsed) % 4 >= 2;
  return green ? SDL_Color{0, 255, 0, 255} : SDL_Color{255, 0, 0, 255};
}

DrawnFrameKey SlideshowLoop::frameKey(double elapsed, const SlideshowState::Snapshot& snapshot) const {
  DrawnFrameKey key;
  key.orientation = snapshot.orientation;
  key.current = currentIndex_;
  key.next = nextIndex_;
  key.qrTexture = hooks_.textureSerials(qrTextureAt(media_, currentIndex_));
  if (options_.testMode == TestMode::On) {
    const SDL_Color colour = testColour(elapsed);
    key.testColour = static_cast<std::uint32_t>(colour.r) << 24 | static_cast<std::uint32_t>(colour.g) << 16 |
                     static_cast<std::uint32_t>(colour.b) << 8 | colour.a;
    return key;
  }
  const auto serialOf = [&](const std::optional<Placement>& placed) {
    return hooks_.textureSerials(placed ? placed->texture : nullptr);
  };
  key.currentTexture = serialOf(placeItem(currentIndex_, snapshot));
  if (video_) key.currentFrames = video_->framesDrawn();
  key.fadeAlpha = fadeAlpha(elapsed, snapshot);
  if (key.fadeAlpha) {
    key.nextTexture = serialOf(placeItem(nextIndex_, snapshot));
    if (nextVideo_ && nextVideoIndex_ == nextIndex_) key.nextFrames = nextVideo_->framesDrawn();
  }
  if (heldVideo_) {
    key.heldTexture = hooks_.textureSerials(heldVideo_->texture());
    key.inAlpha = inAlpha(elapsed);
  }
  return key;
}

void SlideshowLoop::drawQrOverlay(Orientation orientation, DrawLog log) {
  SDL_Texture* qr = qrTextureAt(media_, currentIndex_);
  if (qr == nullptr) return;
  QrSquare square = qrSquareFor(orientation, options_.screenWidth, options_.screenHeight);
  SDL_Rect dst{square.x, square.y, square.side, square.side};
  SDL_RenderCopy(display_.renderer, qr, nullptr, &dst);
  if (log == DrawLog::kDebug && debugEnabled()) {
    debugLogf("Render QR-Overlay (pre-rotated): index={}, dst={}x{} at ({},{}), display={}", currentIndex_,
              square.side, square.side, square.x, square.y, orientation);
  }
}

void SlideshowLoop::reportItemEnded() {
  const MediaEntry* entry = media_.at(currentIndex_);
  const bool video = entry != nullptr && entry->isVideo();
  std::string fileId = entry != nullptr ? entry->id : std::string();
  auto playedAt = clock_.wallNow();
  std::string socketPath = playbackSocketPath();
  if (video) {
    if (!fileId.empty() && !socketPath.empty()) {
      logf("playback: Video zu Ende → sende media_played an Agent (fileId={})", fileId);
    }
  } else if (fileId.empty()) {
    logLine("playback: Bild zu Ende, aber keine fileId (Playlist-Item ohne id) – media_played wird nicht gemeldet");
  } else if (!socketPath.empty()) {
    logf("playback: Bild zu Ende → sende media_played an Agent (fileId={})", fileId);
  }
  if (hooks_.notifyPlaybackEnded) hooks_.notifyPlaybackEnded(socketPath, fileId, playedAt);
}

void SlideshowLoop::advanceItem() {
  int count = static_cast<int>(media_.itemCount());
  if (count == 0) {
    logLine("⚠️  Playlist leer nach Item-Wechsel – beende Slideshow");
    running_ = false;
    return;
  }
  // A video that ended keeps its last frame on screen until the next item is fully in; one
  // that never showed a frame leaves what was held before.
  if (video_) {
    if (video_->texture() != nullptr) {
      heldVideo_ = std::move(video_);
      heldPreRotated_ = isPreRotatedVideoPath(media_.at(currentIndex_)->fileName);
    }
    video_.reset();
    stuck_.reset();
  }
  bool reloaded = hooks_.boundaryReload && hooks_.boundaryReload(*this);
  if (!reloaded) {
    currentIndex_ = nextIndex_;
    if (currentIndex_ >= count || currentIndex_ < 0) currentIndex_ = 0;
    nextIndex_ = count > 1 ? (currentIndex_ + 1) % count : 0;
  }
  itemStartTime_ = clock_.now();
  prefetchedIndex_ = -1;
}

void SlideshowLoop::startNewList(SlideshowMedia media) {
  // The video opened ahead was for the old list; the one held stays under the new list's first item.
  nextVideo_.reset();
  nextVideoIndex_ = -1;
  carryTexturesOver(media_, media);
  // The old textures go before the new table takes their place.
  media_.destroyTextures();
  state_.RecalculateRects([this](Orientation o) { return rectsFor(o); }, [this, &media] { media_ = std::move(media); });
  int count = static_cast<int>(media_.itemCount());
  currentIndex_ = 0;
  nextIndex_ = count > 1 ? 1 : 0;
  frameGeneration_.markChanged();
}

void SlideshowLoop::tendPictures(PictureCache& cache) {
  cache.tend(media_, currentIndex_, display_.renderer, orientation());
}

void SlideshowLoop::releaseDisplayForVideo(const ConsoleAccess& console) {
  // Drawn videos draw with the renderer: they go before it.
  closeDrawnVideos();
  if (display_.renderer != nullptr) {
    holdDisplayBlack(display_.renderer, console);
    // A first item that is a video: the black frame is the first one, and start-up is done.
    if (hooks_.serviceNotifier != nullptr) hooks_.serviceNotifier->ready();
  } else {
    blankConsole(console);
  }
  // The textures go with the display; the decoded pixels stay for the pictures after the video.
  media_.destroyTextures();
  releaseSDLDisplay(display_, console);
}

bool SlideshowLoop::takeDisplayBack(const DisplayMaker& make) {
  auto created = make(options_.screenWidth, options_.screenHeight);
  if (!created) {
    logf("❌ Display wiederherstellen fehlgeschlagen: {}", created.error());
    running_ = false;
    return false;
  }
  display_ = *created;
  frameGeneration_.markChanged();
  return true;
}

void SlideshowLoop::releaseDisplay(const ConsoleAccess& console) {
  closeDrawnVideos();
  media_.destroyTextures();
  releaseSDLDisplay(display_, console);
}

RectList SlideshowLoop::rectsFor(Orientation orientation) const {
  return computeItemRects(orientation, options_.screenWidth, options_.screenHeight, media_.sizes(), options_.testMode);
}

}  // namespace orvanta
