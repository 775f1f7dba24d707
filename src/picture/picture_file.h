#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/unique_fd.h"
#include "picture/picture_decode.h"

namespace orvanta {

/// Closes a stdio stream.
struct StreamCloser {
  void operator()(FILE* stream) const { std::fclose(stream); }
};

/// An owned stdio stream.
using StreamPtr = std::unique_ptr<FILE, StreamCloser>;

/// A picture file opened for reading: a regular file of at most kPictureFileMaxBytes.
struct PictureFile {
  std::string path;
  UniqueFd fd;
  FileIdentity identity;
};

/// Opens `path` without blocking (a FIFO or device there never holds the caller) and refuses
/// anything but a regular file of at most kPictureFileMaxBytes.
[[nodiscard]] Result<PictureFile> openPictureFile(const std::string& path);

/// Reads at most `limit` bytes from the start of the file.
[[nodiscard]] Result<std::string> readPictureBytes(const PictureFile& file, size_t limit);

/// A stdio stream on the file from its start, for the codec libraries.
[[nodiscard]] Result<StreamPtr> pictureStream(const PictureFile& file);

}  // namespace orvanta
