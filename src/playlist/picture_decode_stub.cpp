// Stand-in until the streaming decoder lands: full decode through SDL_image, then a stretch.
#include <SDL2/SDL_image.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/sdl_handles.h"
#include "playlist/picture_decode.h"
#include "playlist/picture_upload.h"

namespace orvanta {

// Takes the better of the upright fit and the fit after a quarter turn, and never enlarges. On a
// 1920 × 1080 screen a 3000 × 4000 picture fits at 0.27 upright and 0.36 turned, so it becomes
// 1080 × 1440.
PixelSize decodedSizeFor(double width, double height, const DecodeTarget& target) {
  if (width <= 0 || height <= 0) return {1, 1};
  double sw = target.screenWidth, sh = target.screenHeight;
  double s = std::max(std::min(sw / width, sh / height), std::min(sh / width, sw / height));
  s = std::min(s, 1.0);
  // A texture limit of 0 or less sets no bound.
  if (target.maxTextureWidth > 0) s = std::min(s, target.maxTextureWidth / width);
  if (target.maxTextureHeight > 0) s = std::min(s, target.maxTextureHeight / height);
  // A very thin side could round to 0, so each side keeps at least one pixel.
  return {std::max(1, static_cast<int>(std::lround(width * s))), std::max(1, static_cast<int>(std::lround(height * s)))};
}

Result<FileIdentity> fileIdentityOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(errnoError("stat", path, errno));
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

Result<ImageSize> readPictureSize(const std::string& path) {
  SurfacePtr s(IMG_Load(path.c_str()));
  if (!s) return fail(IMG_GetError());
  return ImageSize{static_cast<double>(s->w), static_cast<double>(s->h)};
}

Result<DecodedPicture> decodePicture(const std::string& path, const DecodeTarget& target) {
  // Taken before the load: if the file is replaced in between, the new pixels carry the old
  // identity, not the other way round.
  auto id = fileIdentityOf(path);
  if (!id) return fail(id.error());
  SurfacePtr s(IMG_Load(path.c_str()));
  if (!s) return fail(IMG_GetError());
  SurfacePtr c(SDL_ConvertSurfaceFormat(s.get(), sdlFormatFor(target.order), 0));
  if (!c) return fail(SDL_GetError());
  PixelSize size = decodedSizeFor(c->w, c->h, target);
  SurfacePtr d(SDL_CreateRGBSurfaceWithFormat(0, size.width, size.height, 32, sdlFormatFor(target.order)));
  // Copies alpha as it is; blending would mix translucent pixels with the zeroed ones of the new
  // surface.
  SDL_SetSurfaceBlendMode(c.get(), SDL_BLENDMODE_NONE);
  if (SDL_BlitScaled(c.get(), nullptr, d.get(), nullptr) != 0) return fail(SDL_GetError());
  DecodedPicture p;
  p.width = size.width;
  p.height = size.height;
  p.order = target.order;
  p.sourceSize = {static_cast<double>(c->w), static_cast<double>(c->h)};
  p.file = *id;
  p.pixels.resize(static_cast<size_t>(size.width) * size.height * 4);
  // Surface rows may be padded to `pitch`, while `pixels` holds them without gaps, so rows are
  // copied one by one.
  for (int y = 0; y < size.height; ++y) {
    std::memcpy(p.pixels.data() + static_cast<size_t>(y) * size.width * 4,
                static_cast<uint8_t*>(d->pixels) + static_cast<size_t>(y) * d->pitch, static_cast<size_t>(size.width) * 4);
  }
  // A single fourth byte below 255 sets the flag.
  for (size_t i = 3; i < p.pixels.size(); i += 4) p.hasAlpha |= p.pixels[i] != 255;
  return p;
}

}  // namespace orvanta
