/*
 * Reads a playlist file into new media tables and returns them with the document they were built
 * from. Both public functions share one helper that reads, decodes and writes QR files, then part
 * ways: one decodes pictures, the other only builds metadata. An error in reading or decoding the
 * document ends the reload, and tables without items count as a failure too.
 */
#include "playlist/playlist_reload.h"

#include "base/log.h"
#include "playlist/qr_files.h"

namespace orvanta {
namespace {

// Text of the error that says there is nothing to show.
constexpr const char* kNothingToShow = "file does not exist";

// Reads and decodes the document and writes its missing QR files.
Result<Playlist> readForReload(const std::string& playlistPath, const MediaOptions& options) {
  auto text = readPlaylistFile(playlistPath);
  if (!text) return fail(text.error());
  auto playlist = decodePlaylist(*text);
  if (!playlist) return fail(playlist.error());
  if (options.qrCodes == QrCodes::On) ensureAllQRFiles(*playlist, options.qrDir);
  return playlist;
}

}  // namespace

Result<ReloadedMedia> preparePlaylistReload(const std::string& playlistPath, const MediaOptions& options,
                                            const PictureReuse& reuse, std::stop_token stop) {
  auto playlist = readForReload(playlistPath, options);
  if (!playlist) return fail(playlist.error());
  SlideshowMedia media = decodePlaylistMedia(*playlist, options, options.budgets.pixelBytes, reuse, stop);
  // Asked before the item count, so a cancelled run says it was superseded instead of blaming a
  // missing file when its tables are empty.
  if (stop.stop_requested()) return fail("reload superseded");
  if (media.itemCount() == 0) return fail(kNothingToShow);
  return ReloadedMedia{std::move(media), std::move(*playlist)};
}

Result<ReloadedMedia> reloadSlideshowMetadata(const std::string& playlistPath, const MediaOptions& options) {
  auto playlist = readForReload(playlistPath, options);
  if (!playlist) return fail(playlist.error());
  SlideshowMedia media = buildPlaylistMetadata(*playlist, options);
  if (media.itemCount() == 0) return fail(kNothingToShow);
  logf("📋 Playlist-Metadaten neu geladen (ohne Texturen): {} Items", media.itemCount());
  return ReloadedMedia{std::move(media), std::move(*playlist)};
}

}  // namespace orvanta
