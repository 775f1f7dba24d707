#include "base/rotating_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"

namespace orvanta {
namespace {

// Whether `status` is a file the log may append to: a regular file with a single link that
// belongs to this process's user. Anything else at the path was put there by someone else.
bool isOwnPlainFile(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == ::geteuid();
}

// Whether a failed open met something planted at the path: a symbolic link (O_NOFOLLOW), a FIFO
// without a reader (O_NONBLOCK) or a file the process may not write.
bool isPlantError(const Error& e) {
  return e.is(std::errc::too_many_symbolic_link_levels) || e.is(std::errc::no_such_device_or_address) ||
         e.is(std::errc::permission_denied);
}

constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

}  // namespace

RotatingLogFile::RotatingLogFile(std::string path, off_t maxBytes, mode_t mode)
    : path_(std::move(path)), rotatedPath_(path_ + ".1"), maxBytes_(maxBytes), mode_(mode) {}

Status RotatingLogFile::append(std::string_view entry) {
  std::lock_guard lock(mu_);
  auto size = heldFileSize();
  if (!size) return fail(size.error());
  const auto length = static_cast<off_t>(entry.size());
  if (*size > 0 && *size + length > maxBytes_) {
    rotate();
    if (auto reopened = heldFileSize(); !reopened) return fail(reopened.error());
  }
  for (;;) {
    if (::write(fd_.get(), entry.data(), entry.size()) >= 0) return {};
    if (errno != EINTR) return fail(errnoError("write", path_, errno));
  }
}

Result<off_t> RotatingLogFile::heldFileSize() {
  struct stat atPath {};
  if (fd_.valid() && ::lstat(path_.c_str(), &atPath) == 0 && atPath.st_dev == heldDevice_ &&
      atPath.st_ino == heldInode_ && isOwnPlainFile(atPath)) {
    return atPath.st_size;
  }
  return open();
}

Result<off_t> RotatingLogFile::open() {
  fd_.reset();
  struct stat status {};
  auto fd = openFile(path_, kAppendFlags, mode_);
  if (fd) {
    if (::fstat(fd->get(), &status) != 0) return fail(errnoError("fstat", path_, errno));
  } else if (!isPlantError(fd.error())) {
    return fail(fd.error());
  }
  if (!fd || !isOwnPlainFile(status)) {
    // Planted: the entry goes away (unlink never follows a link) and a new file takes its place.
    if (fd) fd->reset();
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return fail(errnoError("remove", path_, errno));
    fd = openFile(path_, kAppendFlags | O_EXCL, mode_);
    if (!fd) return fail(fd.error());
    if (::fstat(fd->get(), &status) != 0) return fail(errnoError("fstat", path_, errno));
  }
  fd_ = std::move(*fd);
  heldDevice_ = status.st_dev;
  heldInode_ = status.st_ino;
  return status.st_size;
}

void RotatingLogFile::rotate() {
  // When the older file cannot be replaced (a stranger's in a sticky directory), the full one is
  // dropped instead, so the limit holds either way.
  if (::rename(path_.c_str(), rotatedPath_.c_str()) != 0) ::unlink(path_.c_str());
  fd_.reset();
}

}  // namespace orvanta
