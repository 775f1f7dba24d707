#pragma once

#include <SDL2/SDL.h>

#include <string>
#include <string_view>

#include "base/png_codec.h"
#include "geometry/orientation.h"
#include "display/sdl_handles.h"

namespace orvanta {

/// Makes a QR texture from the PNG file at `path` (only a regular file of at most
/// 64 MiB; a FIFO there never blocks), turned by the drawing angle of `orientation`;
/// returns none and logs when the file cannot be opened or decoded or anything else fails.
[[nodiscard]] TexturePtr createQRTextureFromFile(SDL_Renderer* renderer, const std::string& path,
                                                 Orientation orientation);

/// Encodes `content` as a QR code in memory and makes a texture of it, turned by the drawing
/// angle of `orientation`; returns none and logs on any failure.
[[nodiscard]] TexturePtr createQRTexture(SDL_Renderer* renderer, std::string_view content, Orientation orientation);

/// Makes a texture with alpha blending from `image`, whose pixels are stored alpha-premultiplied;
/// returns none and logs when SDL cannot make the surface or the texture.
[[nodiscard]] TexturePtr imageToSDLTexture(SDL_Renderer* renderer, const RgbaImage& image);

}  // namespace orvanta
