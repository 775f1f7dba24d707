#include "picture/picture_decode.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "picture/jpeg_decode.h"
#include "picture/picture_file.h"
#include "picture/picture_header.h"
#include "picture/png_decode.h"
#include "picture/whole_decode.h"

namespace orvanta {
namespace {

// Enough of a file's start for every header reader; a header whose fields lie further on is read
// from the whole file.
constexpr size_t kHeaderBytes = 64 * 1024;

std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// An opened picture file and what its first bytes say, refused early where its header already
// says it is too large.
struct Sniffed {
  PictureFile file;
  PictureHeader header;
  // All of the file for formats decoded whole.
  std::string bytes;
  // For JPEG and PNG, which their libraries read from the start.
  StreamPtr stream;
};

// Refuses a picture decoded whole whose header already says it is too large.
Status fitsWholeDecode(const PictureHeader& header) {
  auto bound = header.bound();
  if (!bound) return {};
  return checkPictureSize(bound->width, bound->height, kWholeDecodeMaxPixels);
}

Result<Sniffed> sniffFile(PictureFile file) {
  auto start = readPictureBytes(file, kHeaderBytes);
  if (!start) return fail(start.error());
  if (start->empty()) return fail("not a picture: empty file");
  Sniffed sniffed{std::move(file), readPictureHeader(bytesOf(*start)), std::move(*start), nullptr};
  const PictureFormat format = sniffed.header.format;
  if (format == PictureFormat::Jpeg || format == PictureFormat::Png) {
    sniffed.bytes.clear();
    auto stream = pictureStream(sniffed.file);
    if (!stream) return fail(stream.error());
    sniffed.stream = std::move(*stream);
    return sniffed;
  }
  auto fits = fitsWholeDecode(sniffed.header);
  if (!fits) return fail(fits.error());
  if (sniffed.bytes.size() == kHeaderBytes) {
    auto all = readPictureBytes(sniffed.file, static_cast<size_t>(kPictureFileMaxBytes));
    if (!all) return fail(all.error());
    sniffed.bytes = std::move(*all);
    sniffed.header = readPictureHeader(bytesOf(sniffed.bytes));
    // The rest of the file may reveal more: a GIF frame further on.
    fits = fitsWholeDecode(sniffed.header);
    if (!fits) return fail(fits.error());
  }
  return sniffed;
}

// Opens and sniffs the file at `path`; errors name the path.
Result<Sniffed> openAndSniff(const std::string& path) {
  auto file = openPictureFile(path);
  if (!file) return fail(file.error());
  auto sniffed = sniffFile(std::move(*file));
  if (!sniffed) return fail(sniffed.error().wrap(path));
  return sniffed;
}

}  // namespace

PixelSize decodedSizeFor(double width, double height, const DecodeTarget& target) {
  if (!(width >= 1) || !(height >= 1)) return {1, 1};
  const double screenWidth = std::max(target.screenWidth, 1);
  const double screenHeight = std::max(target.screenHeight, 1);
  double scale = std::max(std::min(screenWidth / width, screenHeight / height),
                          std::min(screenHeight / width, screenWidth / height));
  scale = std::min(scale, 1.0);
  if (target.maxTextureWidth > 0) scale = std::min(scale, target.maxTextureWidth / width);
  if (target.maxTextureHeight > 0) scale = std::min(scale, target.maxTextureHeight / height);
  auto side = [&](double full, int limit) {
    double scaled = std::min(std::round(full * scale), std::floor(full));
    if (limit > 0) scaled = std::min(scaled, static_cast<double>(limit));
    return static_cast<int>(std::clamp(scaled, 1.0, static_cast<double>(INT32_MAX)));
  };
  return {side(width, target.maxTextureWidth), side(height, target.maxTextureHeight)};
}

Result<FileIdentity> fileIdentityOf(const std::string& path) {
  auto file = openPictureFile(path);
  if (!file) return fail(file.error());
  return file->identity;
}

Result<ImageSize> readPictureSize(const std::string& path) {
  auto sniffed = openAndSniff(path);
  if (!sniffed) return fail(sniffed.error());
  const PictureHeader& header = sniffed->header;
  Result<ImageSize> size;
  if (header.format == PictureFormat::Jpeg) {
    size = readJpegSize(sniffed->stream.get());
  } else if (header.format == PictureFormat::Png) {
    size = readPngSize(sniffed->stream.get());
  } else if (header.size) {
    size = ImageSize{static_cast<double>(header.size->width), static_cast<double>(header.size->height)};
  } else {
    size = measureWholePicture(bytesOf(sniffed->bytes), header);
  }
  if (!size) return fail(size.error().wrap(path));
  return size;
}

Result<DecodedPicture> decodePicture(const std::string& path, const DecodeTarget& target) {
  auto sniffed = openAndSniff(path);
  if (!sniffed) return fail(sniffed.error());
  const PictureHeader& header = sniffed->header;
  Result<DecodedPicture> picture;
  if (header.format == PictureFormat::Jpeg) {
    picture = decodeJpeg(sniffed->stream.get(), target);
  } else if (header.format == PictureFormat::Png) {
    picture = decodePng(sniffed->stream.get(), target);
  } else {
    picture = decodeWholePicture(bytesOf(sniffed->bytes), header, target);
  }
  if (!picture) return fail(picture.error().wrap(path));
  picture->file = sniffed->file.identity;
  return picture;
}

}  // namespace orvanta
