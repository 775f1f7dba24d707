#include "playlist/picture_cache.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "base/debug_log.h"
#include "base/log.h"
#include "picture/picture_upload.h"

namespace orvanta {
namespace {

// Index of the k-th entry after `current`, wrapping around.
size_t cyclicIndex(int current, size_t k, size_t count) {
  return (static_cast<size_t>(std::max(current, 0)) + k) % count;
}

bool isPicture(const MediaEntry& entry) { return !entry.isVideo() && !entry.broken; }

// By the index of each file's first entry (`group`), the first entry of that file for which
// `holds` is true; null where there is none.
template <typename Holds>
std::vector<const MediaEntry*> firstOfEachFile(const SlideshowMedia& media, const std::vector<size_t>& group,
                                               Holds holds) {
  std::vector<const MediaEntry*> first(media.entries.size(), nullptr);
  for (size_t i = 0; i < media.entries.size(); ++i) {
    if (holds(media.entries[i]) && first[group[i]] == nullptr) first[group[i]] = &media.entries[i];
  }
  return first;
}

}  // namespace

PictureCache::PictureCache(MediaOptions options) : options_(std::move(options)) {}

void PictureCache::tend(SlideshowMedia& media, int current, SDL_Renderer* renderer, Orientation orientation) {
  if (media.generation != readyGeneration_ || (renderer != nullptr && readyRenderer_ == nullptr)) {
    readyLogged_ = false;
  }
  readyGeneration_ = media.generation;
  readyRenderer_ = renderer;
  allReady_ = false;
  if (media.entries.empty()) return;

  groupByFile(media);
  takeFinished(media);
  std::vector<Want> want = plan(media, current);
  for (size_t i = 0; i < media.entries.size(); ++i) {
    MediaEntry& entry = media.entries[i];
    // A video's entry holds only the QR code of a video the loop draws itself.
    if (!want[i].texture && !entry.isVideo()) entry.destroyTextures();
    bool neededForUpload = want[i].texture && !entry.texture;
    if (!want[i].pixels && !neededForUpload) entry.pixels.reset();
  }
  sharePixels(media, want);
  shareTextures(media, want, renderer, orientation);
  uploadStep(media, want, current, renderer, orientation);
  requestDecodes(media, want, current);

  if (renderer == nullptr) return;
  bool ready = true;
  size_t pictures = 0;
  for (size_t i = 0; i < media.entries.size(); ++i) {
    const MediaEntry& entry = media.entries[i];
    if (!isPicture(entry)) continue;
    ++pictures;
    // Ready is decoded, and uploaded or kept: a kept picture goes up in the passes to come.
    if ((want[i].texture && !entry.texture && !entry.pixels) || (want[i].pixels && !entry.pixels)) ready = false;
  }
  if (ready && !readyLogged_) {
    debugLogf("Alle Bilder bereit: {} Bilder", pictures);
    readyLogged_ = true;
  }
  allReady_ = ready;
}

void PictureCache::groupByFile(const SlideshowMedia& media) {
  if (groupGeneration_ == media.generation && group_.size() == media.entries.size()) return;
  groupGeneration_ = media.generation;
  group_.resize(media.entries.size());
  std::unordered_map<std::string_view, size_t> first;
  for (size_t i = 0; i < media.entries.size(); ++i) {
    const MediaEntry& entry = media.entries[i];
    group_[i] = entry.isVideo() ? i : first.try_emplace(entry.fileName, i).first->second;
  }
}

void PictureCache::takeFinished(SlideshowMedia& media) {
  std::vector<Finished> finished;
  {
    std::lock_guard lock(inbox_->mu);
    finished.swap(inbox_->finished);
  }
  for (Finished& done : finished) {
    if (inFlight_ > 0) --inFlight_;
    if (done.generation != media.generation || done.index >= media.entries.size()) continue;
    // The decode was asked for every entry of its file.
    const size_t group = group_[done.index];
    for (size_t i = 0; i < media.entries.size(); ++i) {
      if (group_[i] != group) continue;
      MediaEntry& entry = media.entries[i];
      entry.decoding = false;
      if (!done.picture) {
        logf("⚠️ Bild konnte nicht geladen werden: {}", mediaPath(options_.dir, entry.fileName));
        debugLogf("Bild-Fehler: {}", done.picture.error());
        entry.broken = true;
      } else if (!entry.pixels) {
        entry.pixels = *done.picture;
      }
    }
  }
}

void PictureCache::sharePixels(SlideshowMedia& media, const std::vector<Want>& want) const {
  const size_t count = media.entries.size();
  auto holder = firstOfEachFile(media, group_, [](const MediaEntry& e) { return e.pixels != nullptr; });
  for (size_t i = 0; i < count; ++i) {
    MediaEntry& entry = media.entries[i];
    const MediaEntry* from = holder[group_[i]];
    if (from == nullptr || entry.pixels || !isPicture(entry)) continue;
    if (want[i].pixels || (want[i].texture && !entry.texture)) entry.pixels = from->pixels;
  }
}

void PictureCache::shareTextures(SlideshowMedia& media, const std::vector<Want>& want, SDL_Renderer* renderer,
                                 Orientation orientation) const {
  if (renderer == nullptr) return;
  const size_t count = media.entries.size();
  auto holder = firstOfEachFile(media, group_, [](const MediaEntry& e) { return e.texture != nullptr; });
  for (size_t i = 0; i < count; ++i) {
    MediaEntry& entry = media.entries[i];
    const MediaEntry* from = holder[group_[i]];
    if (from == nullptr || entry.texture || !want[i].texture || !isPicture(entry)) continue;
    entry.partialTexture.reset();
    entry.uploadedRows = 0;
    entry.texture = from->texture;
    if (options_.qrCodes == QrCodes::On) attachQrTexture(renderer, entry, options_.qrDir, orientation);
  }
}

std::vector<PictureCache::Want> PictureCache::plan(const SlideshowMedia& media, int current) const {
  // The budgets fill along the order in which the pictures come up, from the current one on;
  // whatever does not fit any more waits until it comes closer.
  const size_t count = media.entries.size();
  std::vector<Want> want(count);
  size_t textureBytes = 0;
  size_t pixelBytes = 0;
  size_t pictures = 0;
  bool texturesOpen = true;
  bool pixelsOpen = true;
  // A file shown by several entries is granted once, when it first comes up; the others share it.
  std::vector<bool> granted(count, false);
  for (size_t k = 0; k < count; ++k) {
    size_t i = cyclicIndex(current, k, count);
    const MediaEntry& entry = media.entries[i];
    if (!isPicture(entry)) continue;
    if (granted[group_[i]]) continue;
    granted[group_[i]] = true;
    size_t bytes = entry.decodedBytes();
    // The picture on screen and the one after it always get a texture: the cross-fade needs both.
    if (pictures < 2 || (texturesOpen && textureBytes + bytes <= options_.budgets.textureBytes)) {
      want[i].texture = true;
      textureBytes += bytes;
    } else {
      texturesOpen = false;
    }
    if (pixelsOpen && pixelBytes + bytes <= options_.budgets.pixelBytes) {
      want[i].pixels = true;
      pixelBytes += bytes;
    } else {
      pixelsOpen = false;
    }
    ++pictures;
  }
  // The first entry of each file that came up holds its grant; the others take the same.
  std::vector<Want> grant(count);
  for (size_t i = 0; i < count; ++i) {
    if (want[i].texture || want[i].pixels) grant[group_[i]] = want[i];
  }
  for (size_t i = 0; i < count; ++i) {
    if (isPicture(media.entries[i])) want[i] = grant[group_[i]];
  }
  return want;
}

bool PictureCache::finishUpload(MediaEntry& entry, Result<TexturePtr> texture, SDL_Renderer* renderer,
                                Orientation orientation) {
  entry.partialTexture.reset();
  entry.uploadedRows = 0;
  if (!texture) {
    logf("⚠️ Texture konnte nicht erstellt werden: {}", mediaPath(options_.dir, entry.fileName));
    debugLogf("Texture-Fehler: {}", texture.error());
    entry.broken = true;
    entry.pixels.reset();
    return false;
  }
  entry.texture = std::move(*texture);
  if (options_.qrCodes == QrCodes::On) attachQrTexture(renderer, entry, options_.qrDir, orientation);
  return true;
}

void PictureCache::uploadStep(SlideshowMedia& media, const std::vector<Want>& want, int current,
                              SDL_Renderer* renderer, Orientation orientation) {
  if (renderer == nullptr) return;
  const size_t count = media.entries.size();
  // A QR code made for another orientation is made again for this one.
  for (MediaEntry& entry : media.entries) {
    if (entry.texture && options_.qrCodes == QrCodes::On && entry.qrOrientation != orientation) {
      attachQrTexture(renderer, entry, options_.qrDir, orientation);
    }
  }
  // The picture due now goes up whole.
  if (MediaEntry* now = media.at(current); now != nullptr && isPicture(*now) && !now->texture && now->pixels) {
    finishUpload(*now, uploadPicture(renderer, *now->pixels), renderer, orientation);
  }
  // The ones after it go up a band at a time, so no pass takes long; one entry of a file fills
  // the texture its other entries will share, and none when one of them has it already.
  std::vector<bool> filling(count, false);
  for (size_t i = 0; i < count; ++i) {
    if (media.entries[i].partialTexture || media.entries[i].texture) filling[group_[i]] = true;
  }
  size_t budget = kUploadStepBytes;
  for (size_t k = 1; k < count && budget > 0; ++k) {
    size_t i = cyclicIndex(current, k, count);
    MediaEntry& entry = media.entries[i];
    if (!want[i].texture || entry.texture || !entry.pixels || !isPicture(entry)) continue;
    if (filling[group_[i]] && !entry.partialTexture) continue;
    filling[group_[i]] = true;
    const DecodedPicture& picture = *entry.pixels;
    if (!entry.partialTexture) {
      auto created = createPictureTexture(renderer, picture);
      entry.uploadedRows = 0;
      if (!created) {
        finishUpload(entry, std::move(created), renderer, orientation);
        continue;
      }
      entry.partialTexture = std::move(*created);
    }
    size_t rowBytes = static_cast<size_t>(picture.width) * 4;
    int rows = static_cast<int>(std::max<size_t>(1, budget / rowBytes));
    rows = std::min(rows, picture.height - entry.uploadedRows);
    if (auto uploaded = uploadPictureRows(entry.partialTexture.get(), picture, entry.uploadedRows, rows); !uploaded) {
      finishUpload(entry, fail(uploaded.error()), renderer, orientation);
      continue;
    }
    entry.uploadedRows += rows;
    budget -= std::min(budget, static_cast<size_t>(rows) * rowBytes);
    if (entry.uploadedRows >= picture.height) finishUpload(entry, std::move(entry.partialTexture), renderer, orientation);
  }
}

void PictureCache::requestDecodes(SlideshowMedia& media, const std::vector<Want>& want, int current) {
  const size_t count = media.entries.size();
  const size_t workers = options_.workers != nullptr ? std::max<size_t>(options_.workers->size(), 1) : 1;
  if (inFlight_ >= workers + 1) return;
  // A file is decoded once for all of its entries.
  std::vector<bool> covered(count, false);
  for (size_t i = 0; i < count; ++i) {
    const MediaEntry& entry = media.entries[i];
    if (entry.pixels || entry.decoding) covered[group_[i]] = true;
  }
  for (size_t k = 0; k < count && inFlight_ < workers + 1; ++k) {
    size_t i = cyclicIndex(current, k, count);
    MediaEntry& entry = media.entries[i];
    if (!isPicture(entry) || covered[group_[i]]) continue;
    if (!want[i].pixels && !(want[i].texture && !entry.texture)) continue;
    covered[group_[i]] = true;
    for (size_t j = 0; j < count; ++j) {
      if (group_[j] == group_[i]) media.entries[j].decoding = true;
    }
    ++inFlight_;
    auto task = [inbox = inbox_, generation = media.generation, index = i,
                 path = mediaPath(options_.dir, entry.fileName), target = options_.decode] {
      Finished done{generation, index, decodeSharedPicture(path, target)};
      std::lock_guard lock(inbox->mu);
      inbox->finished.push_back(std::move(done));
    };
    if (options_.workers != nullptr) {
      options_.workers->submit(std::move(task));
    } else {
      task();
    }
  }
}

}  // namespace orvanta
