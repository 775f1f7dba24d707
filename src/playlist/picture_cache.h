#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/worker_pool.h"
#include "playlist/slideshow_media.h"

namespace orvanta {

/// Keeps the pictures around the current item ready within the memory budgets: textures for
/// the pictures coming up, decoded pixels for as many as the pixel budget holds (so that they
/// come back after a video without a decode), and decodes on the workers for the ones whose
/// pixels were let go. Entries that show the same file share one decode, one copy of the pixels
/// and one texture, counted once. Lives on the main thread; only the decodes run elsewhere.
class PictureCache {
 public:
  /// Bytes of picture rows uploaded per pass for pictures that are not on screen yet.
  static constexpr size_t kUploadStepBytes = 2u << 20;

  /// `options` gives the directory, the decode target, the budgets, the QR settings and the
  /// workers (none: decodes run on the main thread).
  explicit PictureCache(MediaOptions options);

  /// Once per pass, main thread. Takes the finished decodes; lets go of the textures and pixels
  /// furthest behind `current`; with a renderer, uploads the current picture at once and the ones
  /// after it a step per pass, QR codes turned for `orientation` (one made for another is made
  /// again); asks the workers for pictures coming up whose pixels are gone.
  /// A picture that no longer decodes is logged and marked broken.
  void tend(SlideshowMedia& media, int current, SDL_Renderer* renderer, Orientation orientation);

  /// Whether, at the last `tend`, every picture within the budgets was ready: decoded as far as
  /// the pixel budget reaches, and as far as the texture budget reaches uploaded or kept.
  [[nodiscard]] bool allReady() const { return allReady_; }

 private:
  // A decode that came back from a worker.
  struct Finished {
    uint64_t generation = 0;
    size_t index = 0;
    Result<std::shared_ptr<const DecodedPicture>> picture;
  };
  // Where workers leave their results; shared, so a result may outlive the cache.
  struct Inbox {
    std::mutex mu;
    std::vector<Finished> finished;  // Guarded by mu.
  };
  // What the budgets grant one entry at this pass.
  struct Want {
    bool texture = false;
    bool pixels = false;
  };

  void groupByFile(const SlideshowMedia& media);
  void takeFinished(SlideshowMedia& media);
  std::vector<Want> plan(const SlideshowMedia& media, int current) const;
  void sharePixels(SlideshowMedia& media, const std::vector<Want>& want) const;
  void shareTextures(SlideshowMedia& media, const std::vector<Want>& want, SDL_Renderer* renderer,
                     Orientation orientation) const;
  void uploadStep(SlideshowMedia& media, const std::vector<Want>& want, int current, SDL_Renderer* renderer,
                  Orientation orientation);
  void requestDecodes(SlideshowMedia& media, const std::vector<Want>& want, int current);
  bool finishUpload(MediaEntry& entry, Result<TexturePtr> texture, SDL_Renderer* renderer, Orientation orientation);

  MediaOptions options_;
  // For each entry of the table last tended, the first entry that shows the same file: entries
  // of one file share a decode, its pixels and its texture, and count once in the budgets.
  std::vector<size_t> group_;
  uint64_t groupGeneration_ = 0;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  size_t inFlight_ = 0;
  bool allReady_ = false;
  // Whether readiness was logged for the table and renderer below; reset when either changes.
  bool readyLogged_ = false;
  // The table and renderer of the last pass.
  uint64_t readyGeneration_ = 0;
  SDL_Renderer* readyRenderer_ = nullptr;
};

}  // namespace orvanta
