#include "player/slideshow_loop.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/debug_log.h"
#include "base/log.h"
#include "display/draw.h"
#include "player/environment.h"

namespace orvanta {
namespace {

constexpr uint32_t kFrameDelayMs = 16;

// Texture of entry `index`, or null when there is none yet.
SDL_Texture* textureAt(const SlideshowMedia& media, int index) {
  const MediaEntry* entry = media.at(index);
  return entry != nullptr ? entry->texture.get() : nullptr;
}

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
  if (hooks_.serviceNotifier != nullptr) hooks_.serviceNotifier->feed();
  if (clock_.pollSdlEvents()) running_ = false;
  takeRequests();

  if (media_.isVideo(static_cast<size_t>(currentIndex_))) {
    if (hooks_.videoStep) {
      hooks_.videoStep(*this);
    } else {
      advanceItem();
    }
    return true;
  }
  imagePass();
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

void SlideshowLoop::imagePass() {
  SDL_Renderer* renderer = display_.renderer;
  if (renderer == nullptr) {
    logLine("❌ Kein SDL-Renderer für Bild-Item – beende Slideshow");
    running_ = false;
    return;
  }
  if (hooks_.preparePictures) hooks_.preparePictures(*this);
  const MediaEntry* entry = media_.at(currentIndex_);
  if (entry != nullptr && entry->broken) {
    // Its picture no longer decodes: on to the next item without showing or reporting it.
    advanceItem();
    clock_.delay(kFrameDelayMs);
    return;
  }
  // A picture still on its way to the screen: its time starts once it is shown.
  if (entry != nullptr && !entry->texture && (entry->decoding || entry->pixels)) itemStartTime_ = clock_.now();
  double elapsed = elapsedSeconds();
  if (hooks_.lookAhead && media_.isVideo(static_cast<size_t>(nextIndex_))) hooks_.lookAhead(*this, elapsed);

  SlideshowState::Snapshot snapshot = state_.GetState();
  drawFrame(elapsed, snapshot, DrawLog::kDebug);
  const std::uint64_t generation = frameGeneration_.observe(frameKey(elapsed, snapshot));
  // Before the item may end and move the indices on, so that a frame drawn again is this one.
  if (hooks_.pumpFrame) {
    hooks_.pumpFrame(renderer, snapshot.orientation, generation,
                     [&] { drawFrame(elapsed, snapshot, DrawLog::kQuiet); });
  }

  if (entry != nullptr && elapsed >= static_cast<double>(entry->duration)) {
    reportItemEnded();
    advanceItem();
  }
  capturePreview();
  SDL_RenderPresent(renderer);
  if (hooks_.serviceNotifier != nullptr) hooks_.serviceNotifier->ready();
  clock_.delay(kFrameDelayMs);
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
    drawImage(elapsed, snapshot, log);
  }
  drawQrOverlay(snapshot.orientation, log);
}

void SlideshowLoop::drawImage(double elapsed, const SlideshowState::Snapshot& snapshot, DrawLog log) {
  SDL_Renderer* renderer = display_.renderer;
  SDL_Texture* current = textureAt(media_, currentIndex_);
  const SDL_Rect* currentRect = rectAt(snapshot.rects, currentIndex_);
  if (current == nullptr || currentRect == nullptr) return;

  SDL_SetTextureAlphaMod(current, 255);
  drawItemTexture(renderer, current, *currentRect, snapshot.orientation);
  if (const std::optional<Uint8> alpha = fadeAlpha(elapsed, snapshot)) {
    SDL_Texture* next = textureAt(media_, nextIndex_);
    SDL_SetTextureAlphaMod(next, *alpha);
    SDL_SetTextureBlendMode(next, SDL_BLENDMODE_BLEND);
    drawItemTexture(renderer, next, *rectAt(snapshot.rects, nextIndex_), snapshot.orientation);
    if (log == DrawLog::kDebug && debugEnabled()) {
      debugLogf("Fade: current={}, next={}, alpha={:.2f}, angle={}", currentIndex_, nextIndex_, *alpha / 255.0,
                drawingAngle(snapshot.orientation));
    }
  } else if (log == DrawLog::kDebug && debugEnabled()) {
    debugLogf("Render Bild: index={}, angle={}", currentIndex_, drawingAngle(snapshot.orientation));
  }
}

std::optional<Uint8> SlideshowLoop::fadeAlpha(double elapsed, const SlideshowState::Snapshot& snapshot) const {
  if (textureAt(media_, currentIndex_) == nullptr || rectAt(snapshot.rects, currentIndex_) == nullptr) {
    return std::nullopt;
  }
  // The cross-fade runs in the last fade-duration seconds of the item (all of it when the item
  // is shorter), so the next picture is fully in when the item ends.
  const MediaEntry* entry = media_.at(currentIndex_);
  double duration = entry != nullptr ? static_cast<double>(entry->duration) : 0;
  double fadeLength = std::min(static_cast<double>(options_.fadeDurationSeconds), duration);
  double fadeStart = duration - fadeLength;
  bool fading = options_.fade == LoopOptions::Fade::On && options_.fadeDurationSeconds > 0 && fadeLength > 0 &&
                !media_.isVideo(static_cast<size_t>(nextIndex_)) && textureAt(media_, nextIndex_) != nullptr &&
                rectAt(snapshot.rects, nextIndex_) != nullptr && elapsed >= fadeStart;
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
  key.currentTexture = hooks_.textureSerials(textureAt(media_, currentIndex_));
  key.fadeAlpha = fadeAlpha(elapsed, snapshot);
  if (key.fadeAlpha) key.nextTexture = hooks_.textureSerials(textureAt(media_, nextIndex_));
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
  media_.destroyTextures();
  releaseSDLDisplay(display_, console);
}

RectList SlideshowLoop::rectsFor(Orientation orientation) const {
  return computeItemRects(orientation, options_.screenWidth, options_.screenHeight, media_.sizes(), options_.testMode);
}

}  // namespace orvanta
