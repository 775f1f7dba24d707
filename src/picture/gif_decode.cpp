/*
 * Walks a GIF held in memory record by record with giflib and turns one frame into a palette
 * surface. Extensions met on the way update a transparent index that is applied to the frame in
 * the end, frames without an area are passed over, and the pixel limit is checked before a surface
 * is made. giflib has a single read position in the data, so each helper must consume its record
 * to the end before the next record type is asked for. Failures come back as errors, except for
 * rows that cannot be decoded, which end the picture early.
 */
#include "picture/gif_decode.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "picture/picture_header.h"

namespace orvanta {
namespace {

// The bytes giflib reads, from the start.
struct MemoryInput {
  // Borrowed: the bytes and this struct must outlive the GifFileType that reads through them.
  std::span<const uint8_t> bytes;
  size_t position = 0;
};

// giflib's read callback. A short count is how it learns that the data has ended: with 10 bytes,
// position 8 and a count of 5 it gets 2, and 0 on the next call.
int readInput(GifFileType* gif, GifByteType* out, int count) {
  auto* input = static_cast<MemoryInput*>(gif->UserData);
  const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
  // `position` grows only by what was left, so it stays at or below the size and this subtraction
  // cannot wrap.
  const size_t n = std::min(wanted, input->bytes.size() - input->position);
  // An empty span may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (n > 0) std::memcpy(out, input->bytes.data() + input->position, n);
  input->position += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// GifErrorString returns null for a code it does not know; the number is shown then.
std::string gifError(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : fmt::format("error {}", code);
}

Error broken(const GifFileType& gif) { return makeError(fmt::format("not a picture: GIF: {}", gifError(gif.Error))); }

// Passes over the sub-blocks of an extension, keeping the transparent index of a graphic control
// extension in `transparent`.
Status readExtension(GifFileType& gif, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(&gif, &code, &block) == GIF_ERROR) return fail(broken(gif));
  // giflib hands out sub-blocks with their length first, so the data starts at `block + 1`. A
  // block of the wrong length is not taken and leaves the earlier index. One whose transparency
  // flag is off yields -1, which cancels an earlier index.
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock control{};
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
  }
  // giflib sets `block` to null at the terminator, which leaves the read position at the next
  // record.
  while (block != nullptr) {
    if (DGifGetExtensionNext(&gif, &block) == GIF_ERROR) return fail(broken(gif));
  }
  return {};
}

// Passes over the data of a frame that is not shown.
Status skipFrameData(GifFileType& gif) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  // These calls return the compressed sub-blocks as they are, so nothing is LZW-decoded for a
  // skipped frame.
  if (DGifGetCode(&gif, &codeSize, &block) == GIF_ERROR) return fail(broken(gif));
  while (block != nullptr) {
    if (DGifGetCodeNext(&gif, &block) == GIF_ERROR) return fail(broken(gif));
  }
  return {};
}

// The rows of a frame in the order its data holds them: interlaced frames in four passes.
template <typename Row>
void forEachRowInDataOrder(int height, bool interlaced, Row&& row) {
  if (!interlaced) {
    for (int y = 0; y < height; ++y) {
      if (!row(y)) return;
    }
    return;
  }
  // First row and step of each pass. A height of 11 gives 0, 8, then 4, then 2, 6, 10, then 1, 3,
  // 5, 7, 9: each row once.
  constexpr std::array<std::pair<int, int>, 4> kPasses{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
  for (auto [first, step] : kPasses) {
    for (int y = first; y < height; y += step) {
      if (!row(y)) return;
    }
  }
}

// Decodes the frame whose descriptor giflib has just read into an 8-bit surface.
Result<SurfacePtr> readFrame(GifFileType& gif, int transparent) {
  const GifImageDesc& frame = gif.Image;
  SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, frame.Width, frame.Height, 8, SDL_PIXELFORMAT_INDEX8));
  if (!surface) return fail(fmt::format("not a picture: {}", SDL_GetError()));
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif.SColorMap;
  std::array<SDL_Color, 256> colours{};
  // Entries beyond the colour table stay opaque black; zero-initialised ones would have alpha 0.
  for (SDL_Color& colour : colours) colour.a = SDL_ALPHA_OPAQUE;
  const int mapped = map != nullptr ? std::clamp(map->ColorCount, 0, 256) : 0;
  for (int i = 0; i < mapped; ++i) {
    colours[i] = SDL_Color{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue, SDL_ALPHA_OPAQUE};
  }
  SDL_SetPaletteColors(surface->format->palette, colours.data(), 0, 256);
  auto* pixels = static_cast<uint8_t*>(surface->pixels);
  std::memset(pixels, 0, static_cast<size_t>(surface->pitch) * static_cast<size_t>(surface->h));
  // A row that fails stops the loop but is no error: the surface is returned with the rows decoded
  // so far.
  forEachRowInDataOrder(frame.Height, frame.Interlace, [&](int y) {
    return DGifGetLine(&gif, pixels + static_cast<ptrdiff_t>(y) * surface->pitch, frame.Width) == GIF_OK;
  });
  if (transparent >= 0) SDL_SetColorKey(surface.get(), SDL_TRUE, static_cast<Uint32>(transparent));
  return surface;
}

}  // namespace

Result<SurfacePtr> decodeGifFrame(std::span<const uint8_t> bytes, int64_t maxPixels) {
  // Declared before `gif`, so giflib is closed while its input still exists.
  MemoryInput input{bytes};
  int error = 0;
  GifPtr gif(DGifOpen(&input, readInput, &error));
  if (!gif) return fail(fmt::format("not a picture: GIF: {}", gifError(error)));
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      // A byte that starts no block.
      if (gif->Error == D_GIF_ERR_WRONG_RECORD) continue;
      return fail("not a picture: GIF without a frame");
    }
    if (type == TERMINATE_RECORD_TYPE) return fail("not a picture: GIF without a frame");
    if (type == EXTENSION_RECORD_TYPE) {
      if (auto read = readExtension(*gif, transparent); !read) return fail(read.error());
      continue;
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return fail(broken(*gif));
    const GifImageDesc& frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0) {
      if (auto skipped = skipFrameData(*gif); !skipped) return fail(skipped.error());
      continue;
    }
    // Must come before readFrame, which allocates width × height bytes.
    if (auto fits = checkPictureSize(frame.Width, frame.Height, maxPixels); !fits) return fail(fits.error());
    return readFrame(*gif, transparent);
  }
}

}  // namespace orvanta
