/*
 * Turns a playlist into the table a slideshow draws from, in two stages: decoding to shared
 * pixels, which can run on worker threads, then uploading to SDL textures on the main thread.
 * decodePlaylistMedia queues one decode per distinct file and collects the results in playlist
 * order; uploadPlaylistTextures spends the texture budget and then trims the pixels. Entries of
 * the same file point to one DecodedPicture, and the budget sums recognise it by that pointer.
 * buildPlaylistMetadata fills a table without pixels, and reusablePictures carries pixels from an
 * old table into the next decode.
 */
#include "playlist/slideshow_media.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <unordered_map>
#include <unordered_set>

#include "base/debug_log.h"
#include "base/log.h"
#include "picture/picture_upload.h"
#include "qr/qr_code.h"

namespace orvanta {
namespace {

using PictureResult = Result<std::shared_ptr<const DecodedPicture>>;

// Numbers start at 1, so 0 is never handed out at the start. The counter is atomic because tables
// may be built on any thread.
uint64_t newGeneration() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

// The entry every item has, whatever its kind.
MediaEntry commonEntry(const PlaylistItem& item, size_t position, MediaKind kind) {
  MediaEntry entry;
  entry.kind = kind;
  entry.fileName = item.FileName;
  entry.id = item.ID;
  // This is the index in the playlist, not in the table. The two drift apart once a picture is
  // left out, and the QR file name of an item without a usable id depends on the playlist index.
  entry.position = position;
  return entry;
}

// A video entry: the placeholder size, no display time.
MediaEntry videoEntry(const PlaylistItem& item, size_t position, QrCodes qrCodes) {
  MediaEntry entry = commonEntry(item, position, MediaKind::Video);
  if (qrCodes == QrCodes::On) entry.qrCode = item.QrCode;
  return entry;
}

// Decodes one picture, or takes the one decoded earlier when its file has not changed.
PictureResult decodeOrReuse(const std::string& path, const DecodeTarget& target, const PictureReuse& reuse) {
  // A path match is not enough, as the file may have been replaced under the same name; its
  // present identity must equal the one stored with the pixels. If the identity cannot be read,
  // the picture is decoded again.
  if (auto found = reuse.find(path); found != reuse.end() && found->second) {
    auto identity = fileIdentityOf(path);
    if (identity && *identity == found->second->file) {
      debugLogf("Bild übernommen: {}", path);
      return found->second;
    }
  }
  return decodeSharedPicture(path, target);
}

// Keeps the pixels of the first pictures in table order within `bytes`, drops the others; a
// picture that several entries share counts once.
void keepPixelsWithin(SlideshowMedia& media, size_t bytes) {
  size_t used = 0;
  std::unordered_set<const DecodedPicture*> kept;
  // The walk goes on after a picture that does not fit, so a lighter one further down can still
  // stay. With 100 bytes allowed and pictures of 60, 50 and 30, the first and third are kept, 90
  // in all.
  for (MediaEntry& entry : media.entries) {
    if (!entry.pixels || kept.contains(entry.pixels.get())) continue;
    if (used + entry.decodedBytes() <= bytes) {
      used += entry.decodedBytes();
      kept.insert(entry.pixels.get());
    } else {
      entry.pixels.reset();
    }
  }
}

// Waits for `decode`; false, without waiting for it, once `stop` is requested.
bool awaitUnlessStopped(const std::shared_future<PictureResult>& decode, const std::stop_token& stop) {
  // A default stop token can never be triggered, so a plain wait does. Otherwise the loop polls
  // every 10 ms, which bounds how long a stop request goes unnoticed.
  if (!stop.stop_possible()) {
    decode.wait();
    return true;
  }
  while (decode.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    if (stop.stop_requested()) return false;
  }
  // A stop that arrives together with the result still counts as stopped.
  return !stop.stop_requested();
}

}  // namespace

Result<std::shared_ptr<const DecodedPicture>> decodeSharedPicture(const std::string& path,
                                                                  const DecodeTarget& target) {
  auto decoded = decodePicture(path, target);
  if (!decoded) return fail(decoded.error());
  debugLogf("Bild dekodiert: {} ({:.0f}x{:.0f} → {}x{})", path, decoded->sourceSize.W, decoded->sourceSize.H,
            decoded->width, decoded->height);
  return std::make_shared<const DecodedPicture>(std::move(*decoded));
}

PictureBudgets defaultPictureBudgets(uint64_t physicalMemory) {
  PictureBudgets budgets;
  // 1 GiB of RAM gives 128 MiB; 128 MiB would give 16 and is raised to 32; 4 GiB would give 512
  // and is cut to 256. The texture budget keeps its default.
  budgets.pixelBytes = static_cast<size_t>(std::clamp<uint64_t>(physicalMemory / 8, 32u << 20, 256u << 20));
  return budgets;
}

SlideshowMedia::SlideshowMedia() : generation(newGeneration()) {}

bool SlideshowMedia::isVideo(size_t index) const { return index < entries.size() && entries[index].isVideo(); }

MediaEntry* SlideshowMedia::at(int index) {
  // The sign is tested first, since a negative index cast to size_t would become a huge number.
  if (index < 0 || static_cast<size_t>(index) >= entries.size()) return nullptr;
  return &entries[static_cast<size_t>(index)];
}

const MediaEntry* SlideshowMedia::at(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= entries.size()) return nullptr;
  return &entries[static_cast<size_t>(index)];
}

std::vector<ImageSize> SlideshowMedia::sizes() const {
  std::vector<ImageSize> sizes;
  sizes.reserve(entries.size());
  for (const MediaEntry& entry : entries) sizes.push_back(entry.size);
  return sizes;
}

void SlideshowMedia::destroyTextures() {
  for (MediaEntry& entry : entries) entry.destroyTextures();
}

PictureReuse reusablePictures(const SlideshowMedia& media, const std::string& dir) {
  PictureReuse reuse;
  for (const MediaEntry& entry : media.entries) {
    // The key is built by mediaPath just as the decoder builds its lookup key, so `dir` must be
    // the directory the next table is decoded from. For entries of the same file, emplace keeps
    // the first.
    if (entry.pixels) reuse.emplace(mediaPath(dir, entry.fileName), entry.pixels);
  }
  return reuse;
}

namespace {

void attachQr(SDL_Renderer* renderer, MediaEntry& entry, const std::string& qrDir, Orientation orientation,
              std::string_view kind) {
  std::string qrPath = qrPathForItem(entry.id, entry.position, qrDir);
  TexturePtr qr = createQRTextureFromFile(renderer, qrPath, orientation);
  if (!qr) qr = createQRTexture(renderer, entry.qrCode, orientation);
  if (qr) debugLogf("QR-Overlay für {} geladen: id={}, path={}", kind, entry.id, qrPath);
  // Assigned even when both attempts failed, so a texture from an earlier orientation does not
  // linger beside the new orientation value.
  entry.qrTexture = std::move(qr);
  entry.qrOrientation = orientation;
}

}  // namespace

void attachQrTexture(SDL_Renderer* renderer, MediaEntry& entry, const std::string& qrDir, Orientation orientation) {
  if (entry.qrCode.empty() || entry.isVideo()) return;
  attachQr(renderer, entry, qrDir, orientation, "Bild");
}

void attachVideoQrTexture(SDL_Renderer* renderer, MediaEntry& entry, const std::string& qrDir,
                          Orientation orientation) {
  if (entry.qrCode.empty() || !entry.isVideo()) return;
  attachQr(renderer, entry, qrDir, orientation, "Video");
}

SlideshowMedia decodePlaylistMedia(const Playlist& playlist, const MediaOptions& options, size_t keepBytes,
                                   const PictureReuse& reuse, std::stop_token stop) {
  // Every picture goes to the workers first, each file once however many items show it; the
  // results are then taken in playlist order, so the log reads as if they had been decoded one
  // after the other.
  std::vector<std::shared_future<PictureResult>> decodes(playlist.Items.size());
  std::unordered_map<std::string, std::shared_future<PictureResult>> byPath;
  // Queued tasks may outlive this call when it stops early, so they share their own copy.
  auto shared = std::make_shared<const PictureReuse>(reuse);
  for (size_t position = 0; position < playlist.Items.size(); ++position) {
    const PlaylistItem& item = playlist.Items[position];
    if (itemKind(item) == ItemKind::Video) continue;
    // try_emplace adds an empty future only for a path not seen before; a repeated file finds the
    // future of the first item and queues nothing.
    auto [found, fresh] = byPath.try_emplace(mediaPath(options.dir, item.FileName));
    if (fresh) {
      // A packaged_task can only be moved; holding it by shared_ptr makes the submitted lambda
      // copyable and keeps the task alive after this call returns. The path and target are
      // captured by value because `byPath` and `options` may be gone by then.
      auto task = std::make_shared<std::packaged_task<PictureResult()>>(
          [path = found->first, target = options.decode, shared, stop]() -> PictureResult {
            if (stop.stop_requested()) return fail("decode stopped");
            return decodeOrReuse(path, target, *shared);
          });
      found->second = task->get_future().share();
      if (options.workers != nullptr) {
        options.workers->submit([task] { (*task)(); });
      } else {
        (*task)();
      }
    }
    decodes[position] = found->second;
  }

  SlideshowMedia media;
  size_t kept = 0;
  size_t pictures = 0;
  std::unordered_set<const DecodedPicture*> keptPictures;
  for (size_t position = 0; position < playlist.Items.size(); ++position) {
    const PlaylistItem& item = playlist.Items[position];
    std::string path = mediaPath(options.dir, item.FileName);
    // Videos were given no future in the first loop, and waiting on an empty one is undefined
    // behaviour. Both loops must therefore sort out videos by the same test.
    if (itemKind(item) == ItemKind::Video) {
      media.entries.push_back(videoEntry(item, position, options.qrCodes));
      logf("✅ Video in Playlist: {}", path);
      continue;
    }
    // Tasks still queued then end without decoding; whatever they make is dropped.
    if (!awaitUnlessStopped(decodes[position], stop)) return SlideshowMedia{};
    const PictureResult& picture = decodes[position].get();
    if (!picture) {
      logf("⚠️ Bild konnte nicht geladen werden: {}", path);
      debugLogf("Bild-Fehler: {}: {}", path, picture.error());
      // A failed picture does not raise `pictures`, so the two that are kept regardless of weight
      // are the first two that could be decoded.
      continue;
    }
    MediaEntry entry = commonEntry(item, position, MediaKind::Image);
    entry.size = (*picture)->sourceSize;
    entry.decodedSize = {(*picture)->width, (*picture)->height};
    entry.duration = imageDisplayTime(item, playlist, options.durationOverride);
    if (options.qrCodes == QrCodes::On) entry.qrCode = item.QrCode;
    // The first two pictures are needed first, whatever they weigh; a shared one counts once.
    const bool alreadyKept = keptPictures.contains(picture->get());
    // With keepBytes at 100 and distinct pictures of 70, 60 and 20, the first two stay at 130 and
    // the third is left without pixels. Its entry still joins the table with its sizes and
    // duration.
    if (alreadyKept || kept + entry.decodedBytes() <= keepBytes || pictures < 2) {
      if (!alreadyKept) {
        kept += entry.decodedBytes();
        keptPictures.insert(picture->get());
      }
      entry.pixels = *picture;
    }
    ++pictures;
    logf("✅ Bild geladen: {} (Duration: {} s)", path, entry.duration);
    media.entries.push_back(std::move(entry));
  }
  return media;
}

void uploadPlaylistTextures(SDL_Renderer* renderer, SlideshowMedia& media, const MediaOptions& options,
                            Orientation orientation) {
  size_t used = 0;
  size_t uploaded = 0;
  // Entries that share a picture share its texture, counted once.
  std::unordered_map<const DecodedPicture*, SharedTexture> textures;
  for (auto it = media.entries.begin(); it != media.entries.end();) {
    MediaEntry& entry = *it;
    if (entry.isVideo() || !entry.pixels || entry.texture) {
      ++it;
      continue;
    }
    // Looked up before the budget test, because sharing a texture costs no further memory. The QR
    // texture is still made per entry, as items with the same picture can carry different codes.
    if (auto found = textures.find(entry.pixels.get()); found != textures.end()) {
      entry.texture = found->second;
      if (options.qrCodes == QrCodes::On) attachQrTexture(renderer, entry, options.qrDir, orientation);
      ++it;
      continue;
    }
    // The first two pictures are needed at once, whatever they weigh.
    if (used + entry.decodedBytes() > options.budgets.textureBytes && uploaded >= 2) {
      ++it;
      continue;
    }
    auto texture = uploadPicture(renderer, *entry.pixels);
    if (!texture) {
      logf("⚠️ Texture konnte nicht erstellt werden: {}", mediaPath(options.dir, entry.fileName));
      debugLogf("Texture-Fehler: {}", texture.error());
      // erase ends the life of `entry` and shifts the later ones down, so the log lines come first
      // and the loop goes on from the returned iterator.
      it = media.entries.erase(it);
      continue;
    }
    entry.texture = std::move(*texture);
    textures.emplace(entry.pixels.get(), entry.texture);
    used += entry.decodedBytes();
    ++uploaded;
    if (options.qrCodes == QrCodes::On) attachQrTexture(renderer, entry, options.qrDir, orientation);
    ++it;
  }
  // Trimming has to come last, since the uploads read these pixels. An entry that loses them keeps
  // its texture, and the first two pictures have no exemption here.
  keepPixelsWithin(media, options.budgets.pixelBytes);
}

SlideshowMedia loadPlaylistTextures(SDL_Renderer* renderer, const Playlist& playlist, const MediaOptions& options,
                                    Orientation orientation, std::stop_token stop) {
  // The upload can only use pixels that were kept, so decoding retains enough for the larger
  // budget. With 32 MiB for pixels and 96 MiB for textures, 96 MiB are kept until the upload trims
  // them to 32.
  size_t keep = std::max(options.budgets.pixelBytes, options.budgets.textureBytes);
  SlideshowMedia media = decodePlaylistMedia(playlist, options, keep, {}, stop);
  // After a stop the table is empty and this does nothing.
  uploadPlaylistTextures(renderer, media, options, orientation);
  return media;
}

SlideshowMedia buildPlaylistMetadata(const Playlist& playlist, const MediaOptions& options) {
  SlideshowMedia media;
  for (size_t position = 0; position < playlist.Items.size(); ++position) {
    const PlaylistItem& item = playlist.Items[position];
    std::string path = mediaPath(options.dir, item.FileName);
    if (itemKind(item) == ItemKind::Video) {
      media.entries.push_back(videoEntry(item, position, options.qrCodes));
      logf("✅ Video in Playlist (Metadaten): {}", path);
      continue;
    }
    MediaEntry entry = commonEntry(item, position, MediaKind::Image);
    if (auto size = readPictureSize(path)) {
      entry.size = *size;
    } else {
      // Unlike in decodePlaylistMedia, an unreadable picture keeps its entry, with the size it was
      // created with. Every item thus has an entry, and table index and playlist position agree.
      logf("⚠️ Bild-Metadaten: Datei nicht lesbar: {}", path);
    }
    // Works out the size a decode for this target would give, so that the entry has its decoded
    // size before any pixels exist.
    PixelSize decoded = decodedSizeFor(entry.size.W, entry.size.H, options.decode);
    entry.decodedSize = decoded;
    entry.duration = imageDisplayTime(item, playlist, options.durationOverride);
    if (options.qrCodes == QrCodes::On) entry.qrCode = item.QrCode;
    media.entries.push_back(std::move(entry));
  }
  return media;
}

}  // namespace orvanta
