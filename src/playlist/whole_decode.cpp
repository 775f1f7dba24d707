/*
 * Decodes a picture file held in memory in one piece through SDL_image, or measures it the same
 * way. Both entry points take one process-wide lock and then call loadLocked, which checks the
 * size before and after the decode. decodeWholePicture goes on to convert the pixels and feed them
 * row by row to the downscaler. The mutex is not recursive, so a thread holding lockWholeDecode
 * must not call either of them.
 */
#include "playlist/whole_decode.h"

#include <SDL2/SDL_image.h>

#include <climits>

#include "display/sdl_handles.h"
#include "playlist/area_downscale.h"
#include "playlist/picture_output.h"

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

// Decodes `bytes` with SDL_image; the caller holds the whole-decode lock.
Result<SurfacePtr> loadLocked(std::span<const uint8_t> bytes, const PictureHeader& header) {
  static thread_local SdlThreadCleanup cleanup;
  (void)cleanup;
  // Checked before SDL_image sees the bytes, so a tiny file declaring 40000 × 40000 pixels is
  // refused without allocating them.
  if (header.size) {
    auto fits = checkPictureSize(header.size->width, header.size->height, kWholeDecodeMaxPixels);
    if (!fits) return fail(fits.error());
  }
  // SDL takes the length as an int; a larger value would not survive the cast below.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return fail("file too large");
  SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (source == nullptr) return fail(fmt::format("not a picture: {}", SDL_GetError()));
  // TGA has no signature, so SDL_image tries it only when told.
  SurfacePtr surface(IMG_LoadTyped_RW(source, 1, header.format == PictureFormat::Tga ? "TGA" : nullptr));
  if (!surface) return fail(fmt::format("not a picture: {}", IMG_GetError()));
  // Catches headers that gave no size and pictures that decode to another size than declared.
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
  // Frees the first surface now, so that it does not stay in memory beside the converted copy
  // during scaling.
  loaded->reset();
  if (!surface) return fail(fmt::format("cannot convert the picture: {}", SDL_GetError()));
  PixelSize size = decodedSizeFor(surface->w, surface->h, target);
  AreaDownscaler scaler(surface->w, surface->h, size.width, size.height, SourceAlpha::Present);
  const auto* pixels = static_cast<const uint8_t*>(surface->pixels);
  // Rows are pitch bytes apart, which may exceed the width times four.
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
