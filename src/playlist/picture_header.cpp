/*
 * Recognises a picture's format from its leading bytes and, where the header gives it simply,
 * reads the size without decoding. `readPictureHeader` tries the signatures in turn and hands the
 * bytes to the reader for that format; JPEG and PNG are only named, with no size. The readers go
 * through `Fields`, where bytes past the end read as 0, so each must check the length before it
 * trusts a value. Sizes come back as the header states them, even zero or negative;
 * `checkPictureSize` is the separate step that refuses those.
 */
#include "playlist/picture_header.h"

#include <algorithm>
#include <cstring>

namespace orvanta {
namespace {

using namespace std::string_view_literals;

// Bounds-checked fixed-width fields of a byte span; a field beyond the end reads as absent.
class Fields {
 public:
  // Keeps a view, not a copy: the bytes must outlive this object.
  explicit Fields(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] bool has(size_t offset, size_t count) const {
    // Subtracting after the first test keeps a huge offset or count from wrapping around.
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  [[nodiscard]] bool startsWith(size_t offset, std::string_view text) const {
    return has(offset, text.size()) && std::memcmp(bytes_.data() + offset, text.data(), text.size()) == 0;
  }
  [[nodiscard]] uint32_t byte(size_t offset) const { return has(offset, 1) ? bytes_[offset] : 0; }
  [[nodiscard]] uint32_t le16(size_t offset) const { return byte(offset) | byte(offset + 1) << 8; }
  [[nodiscard]] uint32_t le24(size_t offset) const { return le16(offset) | byte(offset + 2) << 16; }
  [[nodiscard]] uint32_t le32(size_t offset) const { return le24(offset) | byte(offset + 3) << 24; }
  [[nodiscard]] uint32_t be16(size_t offset) const { return byte(offset) << 8 | byte(offset + 1); }
  [[nodiscard]] uint32_t be32(size_t offset) const { return be16(offset) << 16 | be16(offset + 2); }
  [[nodiscard]] size_t size() const { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
};

using Size = std::optional<HeaderSize>;

// The sizes were already read when the length is checked here; zeros read past `end` are dropped
// with them.
Size sizeIf(const Fields& f, size_t end, int64_t width, int64_t height) {
  if (!f.has(0, end)) return std::nullopt;
  return HeaderSize{width, height};
}

// The logical screen, or the first frame's own size when its descriptor is within reach.
Size gifSize(const Fields& f) {
  Size size = sizeIf(f, 10, f.le16(6), f.le16(8));
  uint32_t flags = f.byte(10);
  // The fixed part takes 13 bytes; a colour table of 3-byte entries may follow. Flags 0xF7 mean 2
  // << 7 = 256 entries, so the blocks start at 13 + 768 = 781.
  size_t pos = 13 + ((flags & 0x80) != 0 ? 3u * (2u << (flags & 7)) : 0u);
  while (f.has(pos, 1)) {
    // A frame descriptor that is cut off falls back to the logical screen.
    if (f.byte(pos) == 0x2C) return f.has(pos, 9) ? Size(HeaderSize{f.le16(pos + 5), f.le16(pos + 7)}) : size;
    if (f.byte(pos) != 0x21) break;
    pos += 2;  // introducer and label, then sub-blocks up to an empty one
    while (f.has(pos, 1) && f.byte(pos) != 0) pos += f.byte(pos) + 1;
    // Steps over the empty sub-block that ended the list.
    ++pos;
  }
  return size;
}

Size bmpSize(const Fields& f) {
  // A 12-byte info header is the old kind with unsigned 16-bit sides.
  if (f.le32(14) == 12) return sizeIf(f, 22, f.le16(18), f.le16(20));
  // A negative height marks rows stored top-down. It is widened before the sign is turned, so even
  // -2^31 has a positive counterpart.
  int64_t height = static_cast<int32_t>(f.le32(22));
  return sizeIf(f, 26, static_cast<int32_t>(f.le32(18)), height < 0 ? -height : height);
}

Size webpSize(const Fields& f) {
  if (f.startsWith(12, "VP8 ") && f.byte(23) == 0x9D && f.byte(24) == 0x01 && f.byte(25) == 0x2A) {
    // The upper two bits of each field hold a scaling hint, not size.
    return sizeIf(f, 30, f.le16(26) & 0x3FFF, f.le16(28) & 0x3FFF);
  }
  if (f.startsWith(12, "VP8L") && f.byte(20) == 0x2F) {
    uint32_t bits = f.le32(21);
    // Both sides are stored less one in 14 bits each: 320 × 240 is 319 | 239 << 14.
    return sizeIf(f, 25, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (f.startsWith(12, "VP8X")) return sizeIf(f, 30, int64_t{f.le24(24)} + 1, int64_t{f.le24(27)} + 1);
  return std::nullopt;
}

// The next decimal number of a PNM header, skipping white space and comments.
std::optional<int64_t> pnmNumber(const Fields& f, size_t& pos) {
  while (f.has(pos, 1)) {
    uint32_t c = f.byte(pos);
    if (c == '#') {
      while (f.has(pos, 1) && f.byte(pos) != '\n') ++pos;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++pos;
    } else {
      break;
    }
  }
  int64_t value = 0;
  size_t digits = 0;
  for (; f.has(pos, 1) && f.byte(pos) >= '0' && f.byte(pos) <= '9'; ++pos, ++digits) {
    // A thirteenth digit is refused, which keeps `value` far from overflowing.
    if (digits == 12) return std::nullopt;
    value = value * 10 + (f.byte(pos) - '0');
  }
  if (digits == 0) return std::nullopt;
  return value;
}

Size pnmSize(const Fields& f) {
  // Starts after the two signature bytes. `pos` carries on from one number to the next, so in "P6
  // 640 480" the height is read where the width ended.
  size_t pos = 2;
  auto width = pnmNumber(f, pos);
  auto height = width ? pnmNumber(f, pos) : std::nullopt;
  if (!height) return std::nullopt;
  return HeaderSize{*width, *height};
}

// ImageWidth (256) and ImageLength (257) of the first directory.
Size tiffSize(const Fields& f) {
  const bool little = f.byte(0) == 'I';
  auto u16 = [&](size_t at) { return little ? f.le16(at) : f.be16(at); };
  auto u32 = [&](size_t at) { return little ? f.le32(at) : f.be32(at); };
  size_t directory = u32(4);
  if (!f.has(directory, 2)) return std::nullopt;
  int64_t width = -1;
  int64_t height = -1;
  for (size_t i = 0, count = u16(directory); i < count; ++i) {
    size_t entry = directory + 2 + 12 * i;
    // A directory cut short gives no size, even if both tags were already seen.
    if (!f.has(entry, 12)) return std::nullopt;
    uint32_t tag = u16(entry);
    uint32_t type = u16(entry + 2);
    // A 16-bit value sits in the first two bytes of its field in either byte order. Big-endian 640
    // is 02 80 00 00, which would read as 41943040 if taken as 32 bits. Other types count as
    // absent.
    int64_t value = type == 3 ? u16(entry + 8) : (type == 4 ? u32(entry + 8) : -1);
    if (tag == 256) width = value;
    if (tag == 257) height = value;
  }
  if (width < 0 || height < 0) return std::nullopt;
  return HeaderSize{width, height};
}

bool looksLikeTga(const Fields& f) {
  if (!f.has(0, 18)) return false;
  uint32_t mapType = f.byte(1);
  uint32_t imageType = f.byte(2);
  uint32_t depth = f.byte(16);
  bool mapped = imageType == 1 || imageType == 9;
  bool knownType = mapped || imageType == 2 || imageType == 3 || imageType == 10 || imageType == 11;
  bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
  // A colour map must be present exactly for the mapped types 1 and 9; the last test rules out map
  // types above 1.
  return knownType && knownDepth && (mapType == 1) == mapped && mapType <= 1;
}

}  // namespace

PictureHeader readPictureHeader(std::span<const uint8_t> bytes) {
  const Fields f(bytes);
  if (f.startsWith(0, "\xFF\xD8\xFF")) return {PictureFormat::Jpeg, std::nullopt};
  if (f.startsWith(0, "\x89PNG\r\n\x1A\n")) return {PictureFormat::Png, std::nullopt};
  if (f.startsWith(0, "GIF87a") || f.startsWith(0, "GIF89a")) return {PictureFormat::Gif, gifSize(f)};
  if (f.startsWith(0, "BM")) return {PictureFormat::Bmp, bmpSize(f)};
  if (f.startsWith(0, "RIFF") && f.startsWith(8, "WEBP")) return {PictureFormat::Webp, webpSize(f)};
  if (f.startsWith(0, "qoif")) return {PictureFormat::Qoi, sizeIf(f, 12, f.be32(4), f.be32(8))};
  if (f.startsWith(0, "P") && f.byte(1) >= '1' && f.byte(1) <= '6') return {PictureFormat::Pnm, pnmSize(f)};
  // The `sv` suffix keeps the zero byte in the signature; as a plain C string the second would
  // shrink to "MM".
  if (f.startsWith(0, "II*\0"sv) || f.startsWith(0, "MM\0*"sv)) return {PictureFormat::Tiff, tiffSize(f)};
  if (f.byte(0) == 0x0A && f.byte(1) <= 5 && f.byte(2) == 1 && f.has(0, 128)) {
    // The corners are inclusive, so 0 to 639 is 640 wide. Signed 64-bit arithmetic lets reversed
    // corners come out as zero or less instead of wrapping.
    return {PictureFormat::Pcx, HeaderSize{int64_t{f.le16(8)} - f.le16(4) + 1, int64_t{f.le16(10)} - f.le16(6) + 1}};
  }
  // Comes last because it rests on plausible field values, not a signature, and could claim other
  // formats.
  if (looksLikeTga(f)) return {PictureFormat::Tga, HeaderSize{f.le16(12), f.le16(14)}};
  return {};
}

Status checkPictureSize(int64_t width, int64_t height, int64_t maxPixels) {
  if (width <= 0 || height <= 0) return fail(fmt::format("picture has no pixels: {} × {}", width, height));
  // Each side is tested first, so the product cannot overflow for limits up to about three
  // billion.
  if (width > maxPixels || height > maxPixels || width * height > maxPixels) {
    return fail(fmt::format("picture too large: {} × {}", width, height));
  }
  return {};
}

}  // namespace orvanta
