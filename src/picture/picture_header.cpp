#include "picture/picture_header.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvanta {
namespace {

using namespace std::string_view_literals;

// Bounds-checked fixed-width fields of a byte span; a field beyond the end reads as absent.
class Fields {
 public:
  explicit Fields(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] bool has(size_t offset, size_t count) const {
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

Size sizeIf(const Fields& f, size_t end, int64_t width, int64_t height) {
  if (!f.has(0, end)) return std::nullopt;
  return HeaderSize{width, height};
}

PictureHeader headerOf(PictureFormat format, Size size) {
  PictureHeader header;
  header.format = format;
  header.size = size;
  return header;
}

int64_t pixelsOf(const HeaderSize& size) { return size.width * size.height; }

// The larger of `a` and `b` by their pixels.
HeaderSize larger(const HeaderSize& a, const HeaderSize& b) { return pixelsOf(b) > pixelsOf(a) ? b : a; }

// Walks the blocks of a GIF as the GIF decoder does for a still picture: bytes that start no block
// are passed over, extensions are passed over sub-block by sub-block, and the picture is the first
// frame whose sides are not zero (and whose LZW code size is at most 12, which SDL_image also asks);
// it allocates that frame, and nothing for the frames before it. The size is that frame's, or the logical screen's when the
// bytes hold none; the bound is the largest of the screen and every frame on the way, which is
// what a decoder that lays the frames out on the screen would take.
PictureHeader gifHeader(const Fields& f) {
  PictureHeader header;
  header.format = PictureFormat::Gif;
  if (!f.has(6, 7)) return header;
  const HeaderSize screen{f.le16(6), f.le16(8)};
  HeaderSize largest = screen;
  const uint32_t flags = f.byte(10);
  size_t pos = 13 + ((flags & 0x80) != 0 ? 3u * (2u << (flags & 7)) : 0u);
  std::optional<HeaderSize> frame;
  while (!frame && f.has(pos, 1)) {
    const uint32_t c = f.byte(pos++);
    if (c == ';') break;
    if (c == '!') {
      if (!f.has(pos, 1)) break;
      // The label; then sub-blocks up to an empty one, but the first block of a graphic control
      // extension is passed over even when it is the empty one.
      if (f.byte(pos++) == 0xF9 && f.has(pos, 1)) pos += f.byte(pos) + 1;
      while (f.has(pos, 1) && f.byte(pos) != 0) pos += f.byte(pos) + 1;
      ++pos;
      continue;
    }
    if (c != ',') continue;
    if (!f.has(pos, 8)) break;
    const HeaderSize size{f.le16(pos + 4), f.le16(pos + 6)};
    const uint32_t frameFlags = f.byte(pos + 8);
    pos += 9 + ((frameFlags & 0x80) != 0 ? 3u * (2u << (frameFlags & 7)) : 0u);
    largest = larger(largest, size);
    // Cut off before its data: most likely the frame decoded.
    const bool cut = !f.has(pos, 1);
    const uint32_t codeSize = cut ? 0 : f.byte(pos++);
    if (codeSize <= 12 && size.width > 0 && size.height > 0) frame = size;
    if (cut) break;
  }
  header.size = frame.value_or(screen);
  if (pixelsOf(largest) > pixelsOf(*header.size)) header.largest = largest;
  return header;
}

Size bmpSize(const Fields& f) {
  if (f.le32(14) == 12) return sizeIf(f, 22, f.le16(18), f.le16(20));
  int64_t height = static_cast<int32_t>(f.le32(22));
  return sizeIf(f, 26, static_cast<int32_t>(f.le32(18)), height < 0 ? -height : height);
}

Size webpSize(const Fields& f) {
  if (f.startsWith(12, "VP8 ") && f.byte(23) == 0x9D && f.byte(24) == 0x01 && f.byte(25) == 0x2A) {
    return sizeIf(f, 30, f.le16(26) & 0x3FFF, f.le16(28) & 0x3FFF);
  }
  if (f.startsWith(12, "VP8L") && f.byte(20) == 0x2F) {
    uint32_t bits = f.le32(21);
    return sizeIf(f, 25, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (f.startsWith(12, "VP8X")) return sizeIf(f, 30, int64_t{f.le24(24)} + 1, int64_t{f.le24(27)} + 1);
  return std::nullopt;
}

// The next decimal number of a PNM header, skipping white space and comments (up to the end of
// their line, a carriage return or a line feed) as SDL_image does.
std::optional<int64_t> pnmNumber(const Fields& f, size_t& pos) {
  while (f.has(pos, 1)) {
    uint32_t c = f.byte(pos);
    if (c == '#') {
      while (f.has(pos, 1) && f.byte(pos) != '\n' && f.byte(pos) != '\r') ++pos;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      ++pos;
    } else {
      break;
    }
  }
  int64_t value = 0;
  size_t digits = 0;
  for (; f.has(pos, 1) && f.byte(pos) >= '0' && f.byte(pos) <= '9'; ++pos, ++digits) {
    if (digits == 12) return std::nullopt;
    value = value * 10 + (f.byte(pos) - '0');
  }
  if (digits == 0) return std::nullopt;
  return value;
}

Size pnmSize(const Fields& f) {
  size_t pos = 2;
  auto width = pnmNumber(f, pos);
  auto height = width ? pnmNumber(f, pos) : std::nullopt;
  if (!height) return std::nullopt;
  return HeaderSize{*width, *height};
}

// ImageWidth (256), ImageLength (257), TileWidth (322) and TileLength (323) of the first
// directory, read from every integer type libtiff takes for them; a field given twice counts at
// its largest. The bound covers a tile larger than the picture, which libtiff allocates whole.
PictureHeader tiffHeader(const Fields& f) {
  PictureHeader header;
  header.format = PictureFormat::Tiff;
  const bool little = f.byte(0) == 'I';
  auto u16 = [&](size_t at) { return little ? f.le16(at) : f.be16(at); };
  auto u32 = [&](size_t at) { return little ? f.le32(at) : f.be32(at); };
  size_t directory = u32(4);
  if (!f.has(directory, 2)) return header;
  // Width, length, tile width, tile length; -1 while not found.
  std::array<int64_t, 4> fields{-1, -1, -1, -1};
  for (size_t i = 0, count = u16(directory); i < count; ++i) {
    size_t entry = directory + 2 + 12 * i;
    if (!f.has(entry, 12)) return header;
    uint32_t tag = u16(entry);
    size_t field = tag == 256 ? 0 : tag == 257 ? 1 : tag == 322 ? 2 : tag == 323 ? 3 : fields.size();
    if (field == fields.size()) continue;
    int64_t value = -1;
    switch (u16(entry + 2)) {
      case 1:  // BYTE
      case 6:  // SBYTE
        value = f.byte(entry + 8);
        break;
      case 3:  // SHORT
      case 8:  // SSHORT
        value = u16(entry + 8);
        break;
      case 4:  // LONG
      case 9:  // SLONG
        value = u32(entry + 8);
        break;
      default:  // a type whose value lies elsewhere: the size is not settled here
        return header;
    }
    fields[field] = std::max(fields[field], value);
  }
  if (fields[0] < 0 || fields[1] < 0) return header;
  header.size = HeaderSize{fields[0], fields[1]};
  if (fields[2] > 0 && fields[3] > 0) {
    HeaderSize tile{fields[2], fields[3]};
    if (pixelsOf(tile) > pixelsOf(*header.size)) header.largest = tile;
  }
  return header;
}

bool looksLikeTga(const Fields& f) {
  if (!f.has(0, 18)) return false;
  uint32_t mapType = f.byte(1);
  uint32_t imageType = f.byte(2);
  uint32_t depth = f.byte(16);
  bool mapped = imageType == 1 || imageType == 9;
  bool knownType = mapped || imageType == 2 || imageType == 3 || imageType == 10 || imageType == 11;
  bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
  return knownType && knownDepth && (mapType == 1) == mapped && mapType <= 1;
}

}  // namespace

PictureHeader readPictureHeader(std::span<const uint8_t> bytes) {
  const Fields f(bytes);
  if (f.startsWith(0, "\xFF\xD8\xFF")) return headerOf(PictureFormat::Jpeg, std::nullopt);
  if (f.startsWith(0, "\x89PNG\r\n\x1A\n")) return headerOf(PictureFormat::Png, std::nullopt);
  if (f.startsWith(0, "GIF87a") || f.startsWith(0, "GIF89a")) return gifHeader(f);
  if (f.startsWith(0, "BM")) return headerOf(PictureFormat::Bmp, bmpSize(f));
  if (f.startsWith(0, "RIFF") && f.startsWith(8, "WEBP")) return headerOf(PictureFormat::Webp, webpSize(f));
  if (f.startsWith(0, "qoif")) return headerOf(PictureFormat::Qoi, sizeIf(f, 12, f.be32(4), f.be32(8)));
  if (f.startsWith(0, "P") && f.byte(1) >= '1' && f.byte(1) <= '6') return headerOf(PictureFormat::Pnm, pnmSize(f));
  if (f.startsWith(0, "II*\0"sv) || f.startsWith(0, "MM\0*"sv)) return tiffHeader(f);
  if (f.byte(0) == 0x0A && f.byte(1) <= 5 && f.byte(2) == 1 && f.has(0, 128)) {
    return headerOf(PictureFormat::Pcx,
                    HeaderSize{int64_t{f.le16(8)} - f.le16(4) + 1, int64_t{f.le16(10)} - f.le16(6) + 1});
  }
  if (looksLikeTga(f)) return headerOf(PictureFormat::Tga, HeaderSize{f.le16(12), f.le16(14)});
  return {};
}

Status checkPictureSize(int64_t width, int64_t height, int64_t maxPixels) {
  if (width <= 0 || height <= 0) return fail(fmt::format("picture has no pixels: {} × {}", width, height));
  if (width > maxPixels || height > maxPixels || width * height > maxPixels) {
    return fail(fmt::format("picture too large: {} × {}", width, height));
  }
  return {};
}

}  // namespace orvanta
