#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/unique_fd.h"

namespace orvanta {

/// An append-only log file at a fixed path in a directory that others may write to, such as
/// /tmp, kept below a size by one rotation: an entry that would take the file beyond `maxBytes`
/// first moves it to "PATH.1" (replacing the older one) and starts a new file. The file stays
/// open between entries and is opened again when it has been removed or moved away. Only a
/// regular file with a single link that belongs to this process's user is written; anything
/// else planted at the path (a symbolic or hard link, a FIFO, a stranger's file) is removed and
/// a new file made in its place, never written through. Safe to share between threads.
class RotatingLogFile {
 public:
  /// A log at `path` whose files are created with `mode` (less the umask).
  RotatingLogFile(std::string path, off_t maxBytes, mode_t mode);
  RotatingLogFile(const RotatingLogFile&) = delete;
  RotatingLogFile& operator=(const RotatingLogFile&) = delete;

  /// Appends `entry` with one write call, so entries from several threads or processes never
  /// interleave. An entry larger than the limit still goes whole into a fresh file.
  [[nodiscard]] Status append(std::string_view entry);

  /// The path the full file is moved to.
  [[nodiscard]] const std::string& rotatedPath() const { return rotatedPath_; }

 private:
  // The size of the held file while the path still names it; else opens the path again.
  Result<off_t> heldFileSize();
  // Opens the file at the path for appending, replacing whatever is planted there; its size.
  Result<off_t> open();
  // Moves the full file aside; the next entry starts a new one.
  void rotate();

  const std::string path_;
  const std::string rotatedPath_;
  const off_t maxBytes_;
  const mode_t mode_;
  std::mutex mu_;
  UniqueFd fd_;  // guarded by mu_, as the two below; the file at path_ as last seen
  dev_t heldDevice_ = 0;
  ino_t heldInode_ = 0;
};

}  // namespace orvanta
