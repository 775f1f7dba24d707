#pragma once

#include <SDL2/SDL.h>

#include <memory>

namespace orvanta {

/// Destroys an SDL texture.
struct TextureDeleter {
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};

/// An owned SDL texture. It must be reset before the renderer that made it is destroyed.
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

/// A texture several holders draw from (table entries that show the same picture); destroyed
/// with its last holder, which must let go before the renderer is destroyed.
using SharedTexture = std::shared_ptr<SDL_Texture>;

/// Frees an SDL surface.
struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

/// An owned SDL surface.
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

}  // namespace orvanta
