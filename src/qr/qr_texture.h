#pragma once

#include <SDL2/SDL.h>

#include <string>
#include <string_view>

#include "base/png_codec.h"
#include "display/sdl_handles.h"

namespace orvanta {

/// Makes a QR texture from the PNG file at `path` (read up to 64 MiB, a FIFO never blocks), turned
/// for the display `orientation` (0 to 3) by `rotationAngleFor`; returns none and logs when the
/// file cannot be opened or decoded or anything else fails.
[[nodiscard]] TexturePtr createQRTextureFromFile(SDL_Renderer* renderer, const std::string& path, int orientation);

/// Encodes `content` as a QR code in memory and makes a texture of it, turned for the display
/// `orientation` (0 to 3) by `rotationAngleFor`; returns none and logs on any failure.
[[nodiscard]] TexturePtr createQRTexture(SDL_Renderer* renderer, std::string_view content, int orientation);

/// Makes a texture with alpha blending from `image`, whose pixels are stored alpha-premultiplied;
/// returns none and logs when SDL cannot make the surface or the texture.
[[nodiscard]] TexturePtr imageToSDLTexture(SDL_Renderer* renderer, const RgbaImage& image);

}  // namespace orvanta
