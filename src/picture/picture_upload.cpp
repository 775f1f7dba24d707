/*
 * Links decoding to SDL textures. `decodeTargetFor` asks the renderer for its limits and pixel
 * order before decoding, and `sdlFormatFor` maps that order to the same format when the texture is
 * made. The rows can then be copied in bands, or all at once through `uploadPicture`.
 */
#include "picture/picture_upload.h"

#include <algorithm>

namespace orvanta {

Uint32 sdlFormatFor(PixelOrder order) {
  // SDL names packed formats by the 32-bit value, so on little-endian machines the bytes
  // B, G, R, A in memory are ARGB8888.
  if constexpr (SDL_BYTEORDER == SDL_LIL_ENDIAN) {
    return order == PixelOrder::Bgra ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_ABGR8888;
  } else {
    return order == PixelOrder::Bgra ? SDL_PIXELFORMAT_BGRA8888 : SDL_PIXELFORMAT_RGBA8888;
  }
}

DecodeTarget decodeTargetFor(SDL_Renderer* renderer, int screenWidth, int screenHeight) {
  DecodeTarget target;
  target.screenWidth = screenWidth;
  target.screenHeight = screenHeight;
  SDL_RendererInfo info{};
  // Without renderer details the texture limits and the order keep the defaults of `DecodeTarget`;
  // the screen size is already set.
  if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) return target;
  target.maxTextureWidth = info.max_texture_width;
  target.maxTextureHeight = info.max_texture_height;
  // The first of the renderer's own formats that is one of ours; BGRA when it names neither.
  for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
    // Stopping here leaves the default order in place, even if RGBA comes later in the list.
    if (info.texture_formats[i] == sdlFormatFor(PixelOrder::Bgra)) break;
    if (info.texture_formats[i] == sdlFormatFor(PixelOrder::Rgba)) {
      target.order = PixelOrder::Rgba;
      break;
    }
  }
  return target;
}

Result<TexturePtr> createPictureTexture(SDL_Renderer* renderer, const DecodedPicture& picture) {
  TexturePtr texture(SDL_CreateTexture(renderer, sdlFormatFor(picture.order), SDL_TEXTUREACCESS_STATIC,
                                       picture.width, picture.height));
  if (!texture) return fail(SDL_GetError());
  (void)SDL_SetTextureBlendMode(texture.get(), picture.hasAlpha ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  return texture;
}

Status uploadPictureRows(SDL_Texture* texture, const DecodedPicture& picture, int firstRow, int rows) {
  // The last band may be short: with 100 rows, asking for 16 from row 96 copies 4. Starting at or
  // past the end copies nothing and succeeds.
  rows = std::min(rows, picture.height - firstRow);
  if (rows <= 0) return {};
  const int pitch = picture.width * 4;
  SDL_Rect band{0, firstRow, picture.width, rows};
  // SDL reads from the band's first row, so the pointer is moved there; the cast makes the offset
  // a `size_t` product instead of an `int` one.
  if (SDL_UpdateTexture(texture, &band, picture.pixels.data() + static_cast<size_t>(firstRow) * pitch, pitch) != 0) {
    return fail(SDL_GetError());
  }
  return {};
}

Result<TexturePtr> uploadPicture(SDL_Renderer* renderer, const DecodedPicture& picture) {
  auto texture = createPictureTexture(renderer, picture);
  if (!texture) return texture;
  if (auto uploaded = uploadPictureRows(texture->get(), picture, 0, picture.height); !uploaded) {
    return fail(uploaded.error());
  }
  return texture;
}

}  // namespace orvanta
