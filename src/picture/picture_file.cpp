/*
 * Opens a picture once and reads it through that one descriptor, so the type and size checks apply
 * to the file actually read, even if the path is replaced later. Both readers rewind first because
 * they share one file offset. A new call to either therefore moves the position under a stream
 * still in use.
 */
#include "picture/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"

namespace orvanta {

Result<PictureFile> openPictureFile(const std::string& path) {
  auto fd = openFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return fail(fd.error());
  struct stat status {};
  if (::fstat(fd->get(), &status) != 0) return fail(errnoError("fstat", path, errno));
  if (!S_ISREG(status.st_mode)) return fail(fmt::format("{}: not a regular file", path));
  if (status.st_size > kPictureFileMaxBytes) {
    return fail(fmt::format("{}: file too large: {} bytes", path, status.st_size));
  }
  PictureFile file{path, std::move(*fd), {}};
  file.identity = {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
  return file;
}

Result<std::string> readPictureBytes(const PictureFile& file, size_t limit) {
  if (::lseek(file.fd.get(), 0, SEEK_SET) < 0) return fail(errnoError("seek", file.path, errno));
  return readFdPrefix(file.fd.get(), file.path, limit);
}

Result<StreamPtr> pictureStream(const PictureFile& file) {
  if (::lseek(file.fd.get(), 0, SEEK_SET) < 0) return fail(errnoError("seek", file.path, errno));
  // Closing the stream closes only this duplicate, so `file.fd` stays open for further reads.
  UniqueFd copy(::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return fail(errnoError("dup", file.path, errno));
  StreamPtr stream(::fdopen(copy.get(), "rb"));
  // On failure `copy` still closes the duplicate; on success the stream owns it, and without the
  // release it would be closed twice.
  if (!stream) return fail(errnoError("fdopen", file.path, errno));
  (void)copy.release();
  return stream;
}

}  // namespace orvanta
