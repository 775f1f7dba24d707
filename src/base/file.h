#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/unique_fd.h"

namespace orvanta {

/// Opens `path` with `flags` (O_CLOEXEC is always added) and `mode` for a created file,
/// retrying on EINTR. The error reads "open PATH: reason".
[[nodiscard]] Result<UniqueFd> openFile(const std::string& path, int flags, mode_t mode = 0);

/// Whether a symbolic link at the last element of a path is followed.
enum class Links { Follow, Refuse };

/// Opens the regular file at `path` for reading without blocking, so a FIFO or device there never
/// holds the caller; with `Links::Refuse` a symbolic link there fails with "too many levels of
/// symbolic links". Anything but a regular file is the error "open PATH: not a regular file".
[[nodiscard]] Result<UniqueFd> openRegularFileForReading(const std::string& path, Links links);

/// Reads the whole regular file at `path`, opened as `openRegularFileForReading` does, when it
/// holds at most `maxBytes`; a larger one is the error "read PATH: file larger than N bytes".
[[nodiscard]] Result<std::string> readRegularFile(const std::string& path, size_t maxBytes, Links links);

/// Opens the regular file at `path` for writing with `flags` and `mode` for a created file,
/// never through a symbolic link and never blocking (a FIFO planted at a fixed path in /tmp
/// must not hold the caller); anything but a regular file is an error.
[[nodiscard]] Result<UniqueFd> openRegularFileForWriting(const std::string& path, int flags, mode_t mode);

/// Writes all of `data` to `fd`, retrying on EINTR and short writes.
[[nodiscard]] Status writeAll(int fd, std::string_view data);

/// Reads a whole file. The errors read "open PATH: reason" and "read PATH: reason".
[[nodiscard]] Result<std::string> readFile(const std::string& path);

/// Reads at most `limit` bytes from the start of a file.
[[nodiscard]] Result<std::string> readFilePrefix(const std::string& path, size_t limit);

/// Reads at most `limit` bytes from the open descriptor `fd`, retrying on EINTR; `path` names
/// the file in the error "read PATH: reason".
[[nodiscard]] Result<std::string> readFdPrefix(int fd, const std::string& path, size_t limit);

/// Creates the file at `path` with `mode` (less the umask), writes all of `data` and closes it.
/// The file must not exist yet and a symbolic link there is never followed (O_EXCL, O_NOFOLLOW);
/// when writing or closing fails, the new file is removed again. The errors read
/// "open PATH: reason", "write PATH: reason" and "close PATH: reason".
[[nodiscard]] Status writeNewFile(const std::string& path, std::string_view data, mode_t mode);

/// Puts a new file with `data` at `path` in one step: written under a fresh hidden name beside
/// it (as `writeNewFile`), then renamed over `path`. Whatever was at `path` (a file, a hard or
/// symbolic link, a FIFO) is replaced, never written through, and a reader sees the old file or
/// the whole new one.
[[nodiscard]] Status replaceFile(const std::string& path, std::string_view data, mode_t mode);

/// The status of `path` itself, not following a symbolic link there. The error reads
/// "lstat PATH: reason".
[[nodiscard]] Result<struct stat> lstatPath(const std::string& path);

/// Renames `from` to `to`, replacing whatever `to` names without following a link there. The
/// error reads "rename FROM TO: reason".
[[nodiscard]] Status renamePath(const std::string& from, const std::string& to);

/// Removes the directory entry at `path` (a link itself, never its target). The error reads
/// "remove PATH: reason".
[[nodiscard]] Status removePath(const std::string& path);

/// The directory that holds `path`: the text before its last slash without trailing slashes,
/// "/" for a file in the root and "." for a bare name.
[[nodiscard]] std::string parentDirectory(std::string_view path);

/// Creates the directory `path` and its missing parents with `mode` (less the umask); an existing
/// directory is left as it is, and so is one that another process creates meanwhile. The error
/// reads "mkdir PATH: reason" for the path that failed.
[[nodiscard]] Status makeDirectories(const std::string& path, mode_t mode);

}  // namespace orvanta
