#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/worker_pool.h"
#include "display/layout.h"
#include "display/sdl_handles.h"
#include "picture/picture_decode.h"
#include "playlist/media_entry.h"
#include "playlist/playlist.h"
#include "qr/qr_path.h"

namespace orvanta {

/// Whether QR codes are shown for this run.
enum class QrCodes { Off, On };

/// How much memory the pictures may hold at once, beyond the two on screen.
struct PictureBudgets {
  /// Decoded pixels kept in process memory, so that pictures come back after a video without a
  /// new decode.
  size_t pixelBytes = 256u << 20;
  /// Picture textures held at once (on Pi 0–3 they come out of the GPU's CMA pool).
  size_t textureBytes = 96u << 20;
};

/// The budgets for a machine with `physicalMemory` bytes of RAM: an eighth of it for pixels,
/// between 32 and 256 MiB, and 96 MiB of textures.
[[nodiscard]] PictureBudgets defaultPictureBudgets(uint64_t physicalMemory);

/// The per-item table the slideshow draws from: one entry per playable item, in playlist order.
struct SlideshowMedia {
  std::vector<MediaEntry> entries;
  /// Tells tables apart: decodes asked for one table are never applied to another.
  uint64_t generation = 0;

  SlideshowMedia();

  /// The item count.
  [[nodiscard]] size_t itemCount() const { return entries.size(); }
  /// Whether entry `index` exists and is a video.
  [[nodiscard]] bool isVideo(size_t index) const;
  /// Entry `index`, or null when there is none.
  [[nodiscard]] MediaEntry* at(int index);
  [[nodiscard]] const MediaEntry* at(int index) const;
  /// The layout size of every entry, by index.
  [[nodiscard]] std::vector<ImageSize> sizes() const;
  /// Destroys every texture of the table; pixels and entries stay.
  void destroyTextures();
};

/// What the builders take besides the playlist.
struct MediaOptions {
  std::string dir;                   // the playlist directory
  int64_t durationOverride = 0;      // replaces every image's display time when above 0
  QrCodes qrCodes = QrCodes::On;     // whether QR codes are shown
  std::string qrDir = std::string(kDefaultQrDirectory);  // where the QR files lie
  DecodeTarget decode;               // the screen and the renderer's texture limits
  PictureBudgets budgets;
  /// Decodes run here, several at once; without a pool, on the calling thread.
  WorkerPool* workers = nullptr;
};

/// Pictures decoded earlier, by media path; a new table takes one over when its file is
/// unchanged instead of decoding it again.
using PictureReuse = std::unordered_map<std::string, std::shared_ptr<const DecodedPicture>>;

/// Decodes the picture at `path` for `target` and writes the debug line of a decode.
[[nodiscard]] Result<std::shared_ptr<const DecodedPicture>> decodeSharedPicture(const std::string& path,
                                                                                const DecodeTarget& target);

/// The retained pictures of `media`, by media path under `dir`.
[[nodiscard]] PictureReuse reusablePictures(const SlideshowMedia& media, const std::string& dir);

/// Decodes every image of `playlist` at screen size (in parallel on `options.workers`) and keeps
/// the pixels of the first pictures within `keepBytes`; images that cannot be decoded are logged
/// and left out, and the log lines come in playlist order. Items that show the same file share
/// one decode and its pixels, which count once. No textures; any thread. Stops early with an
/// empty table when `stop` is requested: pictures being decoded are finished, no other starts,
/// and the call returns without waiting for them.
[[nodiscard]] SlideshowMedia decodePlaylistMedia(const Playlist& playlist, const MediaOptions& options,
                                                 size_t keepBytes, const PictureReuse& reuse = {},
                                                 std::stop_token stop = {});

/// Decodes every image of `playlist` and uploads the first ones within the texture budget with
/// `renderer`, their QR codes turned for `orientation`; images that cannot be loaded are logged
/// and left out. Never fails as a whole, but gives an empty table when `stop` is requested
/// meanwhile; main thread only.
[[nodiscard]] SlideshowMedia loadPlaylistTextures(SDL_Renderer* renderer, const Playlist& playlist,
                                                  const MediaOptions& options, Orientation orientation,
                                                  std::stop_token stop = {});

/// Uploads the retained pictures of `media` in table order while they fit the texture budget
/// (each with its QR texture, turned for `orientation`); entries that share a picture share one
/// texture, counted once. A picture SDL refuses is logged and left out of the table. Then drops
/// the pixels beyond the pixel budget. Main thread only.
void uploadPlaylistTextures(SDL_Renderer* renderer, SlideshowMedia& media, const MediaOptions& options,
                            Orientation orientation);

/// Gives an image entry with QR content its QR texture, turned for `orientation`: from the item's
/// QR file in `qrDir`, else encoded in memory; none when both fail.
void attachQrTexture(SDL_Renderer* renderer, MediaEntry& entry, const std::string& qrDir, Orientation orientation);
/// The same for a video's entry, for the videos the player draws itself; a picture's entry is
/// left alone.
void attachVideoQrTexture(SDL_Renderer* renderer, MediaEntry& entry, const std::string& qrDir,
                          Orientation orientation);

/// Fills every entry without decoding a pixel: one entry per playlist item, sizes read from the
/// picture headers, kPlaceholderSize for pictures whose header cannot be read. Any thread.
[[nodiscard]] SlideshowMedia buildPlaylistMetadata(const Playlist& playlist, const MediaOptions& options);

}  // namespace orvanta
