#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvanta {

/// One media entry of a playlist, filled from the JSON object keys of the same names.
struct PlaylistItem {
  /// The entry's identifier (JSON key "id").
  std::string ID;
  /// The media file name, relative to the media directory (JSON key "fileName").
  std::string FileName;
  /// The media type as written, for example "image" or "video" (JSON key "type").
  std::string Type;
  /// The position the document gives the entry (JSON key "order"); read but not used for sorting.
  int64_t Order = 0;
  /// The display time of an image in seconds, 0 when unset (JSON key "duration").
  int64_t Duration = 0;
  /// The last change time as written (JSON key "updatedAt").
  std::string UpdatedAt;
  /// The text of a QR code to show with the entry (JSON key "qrCode").
  std::string QrCode;

  /// Compares all fields.
  bool operator==(const PlaylistItem&) const = default;
};

/// A playlist document: its own settings and the media entries in document order.
struct Playlist {
  /// The playlist type as written (JSON key "type").
  std::string Type;
  /// The default display time of an image in seconds (JSON key "duration").
  int64_t Duration = 0;
  /// The media entries in the order the document lists them (JSON key "items").
  std::vector<PlaylistItem> Items;

  /// Compares all fields and the entries in order.
  bool operator==(const Playlist&) const = default;
};

/// How an entry is played.
enum class ItemKind { Image, Video };

/// Reads a playlist JSON document; keys match fields exactly or ignoring ASCII case, later keys
/// override earlier ones, null leaves a field unset, and any syntax or type error rejects it.
[[nodiscard]] Result<Playlist> decodePlaylist(std::string_view document);

/// Reads the whole playlist file at `path`; the error reads "open PATH: reason".
[[nodiscard]] Result<std::string> readPlaylistFile(const std::string& path);

/// Returns Video when the item's type, trimmed and in lower case, is exactly "video", else Image.
[[nodiscard]] ItemKind itemKind(const PlaylistItem& item);

/// Returns the lower-case name of a kind: "image" or "video".
[[nodiscard]] std::string_view kindName(ItemKind kind);

/// Joins `dir` and `fileName` as two path elements and normalises the result as text: repeated
/// separators, "." elements and a trailing slash go, ".." removes the element before it but never
/// climbs out of `dir` (an empty `dir` leaves the file name as it is).
[[nodiscard]] std::string mediaPath(std::string_view dir, std::string_view fileName);

/// Returns the seconds to show an image: `durationOverride` if positive, else the item's
/// duration if positive, else the playlist's duration as it is.
[[nodiscard]] int64_t imageDisplayTime(const PlaylistItem& item, const Playlist& playlist,
                                       int64_t durationOverride);

}  // namespace orvanta
