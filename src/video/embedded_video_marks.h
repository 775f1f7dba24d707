#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace orvanta {

/// Where the embedded video mode keeps its marks, beside the player's other runtime files.
inline constexpr std::string_view kDefaultEmbeddedVideoMarksPath = "/tmp/orvanta-display-embedded-videos";

/// How many set-aside videos the marks remember; the oldest go first.
inline constexpr size_t kMaxSetAsideVideos = 64;

/// The videos the embedded video mode has open, kept in a file, so that a run that dies inside
/// the decoder leaves their names behind. The next run sets those videos aside: they play in
/// the default mode, and the rest of the programme is not held up by a crash that comes back.
///
/// The file holds NUL-terminated pairs of a kind ("open" or "aside") and a path, so any file
/// name is kept exactly. It is replaced whole at every change (written beside it, then renamed
/// over it), never written through a link, and read only when it is a regular file of this
/// user; anything else there reads as no marks.
class EmbeddedVideoMarks {
 public:
  /// Reads the marks an earlier run left at `path`: the videos it had open when it ended (it did
  /// not end cleanly) join those it had already set aside. The file is then written again
  /// without open videos.
  [[nodiscard]] static EmbeddedVideoMarks load(std::string path);

  /// Whether `video` was open when an earlier run died, so it must play in the default mode.
  [[nodiscard]] bool setAside(const std::string& video) const;

  /// The videos an earlier run had open when it died, found by `load`.
  [[nodiscard]] const std::vector<std::string>& newlySetAside() const { return newlySetAside_; }

  /// Marks `video` open; call before the decoder opens it. When the mark cannot be written the
  /// video must not be opened here (it plays in the default mode), or a crash would come back.
  [[nodiscard]] Status markOpen(const std::string& video);

  /// Takes the mark of `video` away once the decoder has closed it.
  Status markClosed(const std::string& video);

 private:
  explicit EmbeddedVideoMarks(std::string path) : path_(std::move(path)) {}
  Status save() const;

  std::string path_;
  std::vector<std::string> open_;     // in the order opened; a video open twice is here twice
  std::vector<std::string> setAside_;  // oldest first, at most kMaxSetAsideVideos
  std::vector<std::string> newlySetAside_;
};

}  // namespace orvanta
