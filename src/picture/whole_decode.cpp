#include "picture/whole_decode.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "display/sdl_handles.h"
#include "picture/area_downscale.h"
#include "picture/gif_decode.h"
#include "picture/picture_output.h"
#include "picture/sdl_allocation_bound.h"

namespace orvanta {
namespace {

// SDL keeps an error text per thread and frees it itself only for threads it started; this frees
// it when a decoding thread ends.
struct SdlThreadCleanup {
  SdlThreadCleanup() = default;
  SdlThreadCleanup(const SdlThreadCleanup&) = delete;
  SdlThreadCleanup& operator=(const SdlThreadCleanup&) = delete;
  ~SdlThreadCleanup() { SDL_TLSCleanup(); }
};

// The most SDL_image may take in one allocation while it decodes `fileBytes`: the pixels of the
// largest picture allowed at 4 bytes each, or a copy of the file, and room for SDL's alignment.
size_t allocationLimit(size_t fileBytes) {
  return std::max(static_cast<size_t>(kWholeDecodeMaxPixels) * 4, fileBytes) + 4096;
}

struct RWopsClose {
  void operator()(SDL_RWops* ops) const { SDL_RWclose(ops); }
};
using RWopsPtr = std::unique_ptr<SDL_RWops, RWopsClose>;

using Loader = SDL_Surface* (*)(SDL_RWops*);

/// SDL_image's decoder for a format the header reader recognised, or for an SVG; null for any
/// other file. SDL_image's own detection would also hand a file to its XPM, XCF, LBM, XV and icon
/// decoders, which are not hardened against hostile bytes (a fuzzer overflows the heap of the XPM
/// one with a wide pixel code): those formats are refused, and a file goes only to the decoder of
/// the format the header check was made for.
Loader loaderFor(PictureFormat format, SDL_RWops* source) {
  switch (format) {
    case PictureFormat::Bmp: return IMG_LoadBMP_RW;
    case PictureFormat::Webp: return IMG_LoadWEBP_RW;
    case PictureFormat::Qoi: return IMG_LoadQOI_RW;
    case PictureFormat::Pnm: return IMG_LoadPNM_RW;
    case PictureFormat::Pcx: return IMG_LoadPCX_RW;
    case PictureFormat::Tiff: return IMG_LoadTIF_RW;
    case PictureFormat::Tga: return IMG_LoadTGA_RW;
    case PictureFormat::Unknown: return IMG_isSVG(source) != 0 ? IMG_LoadSVG_RW : nullptr;
    case PictureFormat::Jpeg:
    case PictureFormat::Png:
    case PictureFormat::Gif: return nullptr;  // decoded by their own libraries
  }
  return nullptr;
}

// Decodes `bytes` with SDL_image; the caller holds the whole-decode lock. The size the header
// gives is checked first; what the header does not settle is bounded while SDL_image allocates.
Result<SurfacePtr> loadLocked(std::span<const uint8_t> bytes, const PictureHeader& header) {
  static thread_local SdlThreadCleanup cleanup;
  (void)cleanup;
  if (auto bound = header.bound()) {
    auto fits = checkPictureSize(bound->width, bound->height, kWholeDecodeMaxPixels);
    if (!fits) return fail(fits.error());
  }
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return fail("file too large");
  if (header.format == PictureFormat::Gif) return decodeGifFrame(bytes, kWholeDecodeMaxPixels);
  RWopsPtr source(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())));
  if (!source) return fail(fmt::format("not a picture: {}", SDL_GetError()));
  const Loader load = loaderFor(header.format, source.get());
  if (load == nullptr) return fail("not a picture: unknown format");
  SurfacePtr surface;
  {
    SdlAllocationBound bound(allocationLimit(bytes.size()));
    surface.reset(load(source.get()));
    if (!surface && bound.refused()) {
      return fail(fmt::format("picture too large: decoding it takes more than {} MiB at once",
                              allocationLimit(bytes.size()) >> 20));
    }
  }
  if (!surface) return fail(fmt::format("not a picture: {}", IMG_GetError()));
  auto fits = checkPictureSize(surface->w, surface->h, kWholeDecodeMaxPixels);
  if (!fits) return fail(fits.error());
  return surface;
}

}  // namespace

std::unique_lock<std::mutex> lockWholeDecode() {
  static std::mutex mutex;
  return std::unique_lock(mutex);
}

Result<DecodedPicture> decodeWholePicture(std::span<const uint8_t> bytes, const PictureHeader& header,
                                          const DecodeTarget& target) {
  auto lock = lockWholeDecode();
  auto loaded = loadLocked(bytes, header);
  if (!loaded) return fail(loaded.error());
  const Uint32 format = target.order == PixelOrder::Bgra ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_ABGR8888;
  SurfacePtr surface(SDL_ConvertSurfaceFormat(loaded->get(), format, 0));
  loaded->reset();
  if (!surface) return fail(fmt::format("cannot convert the picture: {}", SDL_GetError()));
  PixelSize size = decodedSizeFor(surface->w, surface->h, target);
  AreaDownscaler scaler(surface->w, surface->h, size.width, size.height, SourceAlpha::Present);
  const auto* pixels = static_cast<const uint8_t*>(surface->pixels);
  for (int y = 0; y < surface->h; ++y) scaler.pushRow(pixels + static_cast<ptrdiff_t>(y) * surface->pitch);
  ImageSize source{static_cast<double>(surface->w), static_cast<double>(surface->h)};
  return finishPicture(scaler, target.order, source, ExifOrientation::Normal);
}

Result<ImageSize> measureWholePicture(std::span<const uint8_t> bytes, const PictureHeader& header) {
  auto lock = lockWholeDecode();
  auto loaded = loadLocked(bytes, header);
  if (!loaded) return fail(loaded.error());
  return ImageSize{static_cast<double>((*loaded)->w), static_cast<double>((*loaded)->h)};
}

}  // namespace orvanta
