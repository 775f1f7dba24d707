#pragma once

#include <SDL2/SDL.h>

#include "base/error.h"
#include "display/sdl_handles.h"
#include "picture/picture_decode.h"

namespace orvanta {

/// The decode target for `renderer` on a screen of `screenWidth` × `screenHeight`: its largest
/// texture and the 4-byte pixel order it takes without conversion.
[[nodiscard]] DecodeTarget decodeTargetFor(SDL_Renderer* renderer, int screenWidth, int screenHeight);

/// The SDL pixel format whose memory layout is `order`.
[[nodiscard]] Uint32 sdlFormatFor(PixelOrder order);

/// An empty static texture of the picture's size and format, blending only when the picture has
/// transparent pixels. The error is SDL's text.
[[nodiscard]] Result<TexturePtr> createPictureTexture(SDL_Renderer* renderer, const DecodedPicture& picture);

/// Copies `rows` rows of `picture` from `firstRow` on into `texture`. The error is SDL's text.
[[nodiscard]] Status uploadPictureRows(SDL_Texture* texture, const DecodedPicture& picture, int firstRow, int rows);

/// Creates the picture's texture and fills it at once. The error is SDL's text.
[[nodiscard]] Result<TexturePtr> uploadPicture(SDL_Renderer* renderer, const DecodedPicture& picture);

}  // namespace orvanta
