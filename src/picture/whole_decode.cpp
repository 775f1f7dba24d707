#include "picture/whole_decode.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <climits>

#include "display/sdl_handles.h"
#include "picture/area_downscale.h"
#include "picture/gif_decode.h"
#include "picture/picture_output.h"
#include "picture/sdl_allocation_bound.h"
#include "picture/xpm_pixels.h"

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

// Decodes `bytes` with SDL_image; the caller holds the whole-decode lock. The size the header
// gives is checked first; what the header does not settle is bounded while SDL_image allocates.
Result<SurfacePtr> loadLocked(std::span<const uint8_t> bytes, const PictureHeader& header) {
  static thread_local SdlThreadCleanup cleanup;
  (void)cleanup;
  if (auto bound = header.bound()) {
    auto fits = checkPictureSize(bound->width, bound->height, kWholeDecodeMaxPixels);
    if (!fits) return fail(fits.error());
  }
  if (auto xpm = checkXpmPixels(bytes); !xpm) return fail(xpm.error());
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return fail("file too large");
  if (header.format == PictureFormat::Gif) return decodeGifFrame(bytes, kWholeDecodeMaxPixels);
  SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (source == nullptr) return fail(fmt::format("not a picture: {}", SDL_GetError()));
  SurfacePtr surface;
  {
    SdlAllocationBound bound(allocationLimit(bytes.size()));
    // TGA has no signature, so SDL_image tries it only when told.
    surface.reset(IMG_LoadTyped_RW(source, 1, header.format == PictureFormat::Tga ? "TGA" : nullptr));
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
