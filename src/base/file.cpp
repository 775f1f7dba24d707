/*
 * Wraps the file system calls so that each failure comes back as an error naming the operation
 * and, where known, the path. Opening goes through one routine that retries interruptions and sets
 * close-on-exec; the stricter openers add flags and then check the type of what they got. Bounded
 * reads share one loop over a descriptor. Replacing a file combines the others: create under a
 * fresh name, fill, close, rename.
 */
#include "base/file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>

namespace orvanta {
namespace {

// 64 bits for the name of a temporary file, from the kernel's random source when it answers at
// once, else from the process id, the clock and a counter.
uint64_t temporaryNameBits() {
  uint64_t bits = 0;
  // Without GRND_NONBLOCK the call could wait early in boot until the random source is ready.
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
  static std::atomic<uint64_t> counter{0};
  const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The counter keeps two calls within one clock tick of the same process apart.
  return now ^ (static_cast<uint64_t>(::getpid()) << 40) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
}

// A fresh hidden name in the directory of `path`: ".NAME.HEX".
std::string temporaryPathBeside(const std::string& path) {
  const size_t slash = path.rfind('/');
  // The slash stays with the directory, so "/tmp/a" yields "/tmp/.a." plus 16 hex digits, and a
  // bare name stays relative.
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return fmt::format("{}.{}.{:016x}", directory, name, temporaryNameBits());
}

}  // namespace


Result<UniqueFd> openFile(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) return fail(errnoError("open", path, errno));
  }
}

namespace {

// Opens `path` with `flags` without blocking and without taking a terminal, and refuses anything
// but a regular file.
Result<UniqueFd> openRegular(const std::string& path, int flags, mode_t mode) {
  // O_NONBLOCK matters during the open itself, where a FIFO without a peer would otherwise hold
  // the caller before its type can be checked.
  auto fd = openFile(path, flags | O_NONBLOCK | O_NOCTTY, mode);
  if (!fd) return fail(fd.error());
  struct stat status {};
  // Asking the descriptor rather than the path ties the check to the object that was opened, even
  // if the path is renamed meanwhile.
  if (::fstat(fd->get(), &status) != 0) return fail(errnoError("fstat", path, errno));
  if (!S_ISREG(status.st_mode)) return fail(makeError(fmt::format("open {}: not a regular file", path)));
  return std::move(*fd);
}

}  // namespace

Result<UniqueFd> openRegularFileForReading(const std::string& path, Links links) {
  return openRegular(path, O_RDONLY | (links == Links::Refuse ? O_NOFOLLOW : 0), 0);
}

Result<std::string> readRegularFile(const std::string& path, size_t maxBytes, Links links) {
  auto fd = openRegularFileForReading(path, links);
  if (!fd) return fail(fd.error());
  // One byte beyond the limit tells a file that is too large, also one that grows meanwhile.
  auto content = readFdPrefix(fd->get(), path, maxBytes + 1);
  if (!content) return fail(content.error());
  if (content->size() > maxBytes) {
    return fail(makeError(fmt::format("read {}: file larger than {} bytes", path, maxBytes)));
  }
  return content;
}

Result<UniqueFd> openRegularFileForWriting(const std::string& path, int flags, mode_t mode) {
  return openRegular(path, flags | O_WRONLY | O_NOFOLLOW, mode);
}

Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Only a descriptor is known here, so the empty path makes the message read "write: reason".
      return fail(errnoError("write", "", errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<std::string> readFilePrefix(const std::string& path, size_t limit) {
  auto fd = openFile(path, O_RDONLY);
  if (!fd) return fail(fd.error());
  return readFdPrefix(fd->get(), path, limit);
}

Result<std::string> readFile(const std::string& path) { return readFilePrefix(path, std::string::npos); }

Result<std::string> readFdPrefix(int fd, const std::string& path, size_t limit) {
  std::string content;
  char buffer[65536];
  while (content.size() < limit) {
    // The last request shrinks to what is left: with a limit of 70000, a full first read leaves
    // 4464 bytes to ask for.
    size_t want = std::min(sizeof buffer, limit - content.size());
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errnoError("read", path, errno));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

Status writeNewFile(const std::string& path, std::string_view data, mode_t mode) {
  auto fd = openFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (!fd) return fail(fd.error());
  // An empty message stands for success until a step fails; later steps test it.
  Error error;
  while (!data.empty()) {
    ssize_t n = ::write(fd->get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errnoError("write", path, errno);
      break;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  // Closing can report a delayed write error, so its result counts. Releasing first keeps the
  // destructor from closing the same number again, and EINTR is accepted because Linux has already
  // freed the descriptor by then.
  if (error.message.empty() && ::close(fd->release()) != 0 && errno != EINTR) {
    error = errnoError("close", path, errno);
  }
  if (error.message.empty()) return {};
  // After a failed write the descriptor is still open; after a failed close it was released and
  // this does nothing.
  fd->reset();
  ::unlink(path.c_str());
  return fail(std::move(error));
}

Result<struct stat> lstatPath(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return fail(errnoError("lstat", path, errno));
  return status;
}

Status renamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return fail(makeError(fmt::format("rename {} {}: {}", from, to, errnoText(errno))));
  }
  return {};
}

Status removePath(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return fail(errnoError("remove", path, errno));
  return {};
}

std::string parentDirectory(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // Repeated slashes count as one: "a//b" has its last slash at 2, and end moves back to 1, giving
  // "a".
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return "/";
  return std::string(path.substr(0, end));
}

Status makeDirectories(const std::string& path, mode_t mode) {
  struct stat st{};
  // Following links here lets a symbolic link to a directory count as an existing directory.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(errnoError("mkdir", path, ENOTDIR));
  }
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  // For "a/b/c/" end becomes 5 and start 4, so the parent is "a/b". A start of 0 or 1 means a bare
  // name or an entry in the root, which ends the recursion.
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  if (start > 1) {
    if (auto parent = makeDirectories(path.substr(0, start - 1), mode); !parent) return parent;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    // Saved because the lstat below may overwrite errno.
    int error = errno;
    // Someone else may have created it in the meantime.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fail(errnoError("mkdir", path, error));
  }
  return {};
}

Status replaceFile(const std::string& path, std::string_view data, mode_t mode) {
  // A rename is atomic only within one file system, which is why the temporary file lies beside
  // its destination.
  const std::string temporary = temporaryPathBeside(path);
  if (auto written = writeNewFile(temporary, data, mode); !written) return written;
  if (auto renamed = renamePath(temporary, path); !renamed) {
    (void)removePath(temporary);
    return renamed;
  }
  return {};
}

}  // namespace orvanta
