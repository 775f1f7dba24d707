#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>

namespace orvanta {

/// Tells textures apart for as long as the process runs: the serial of `texture`, given to it
/// the first time it is asked about and kept on the texture itself (SDL's user data of the
/// texture, which nothing else here uses). A texture made where an older one lay, at the same
/// address, gets a new serial, so a changed serial means a texture made or replaced. 0 for
/// null. Render thread only.
[[nodiscard]] std::uint64_t textureSerial(SDL_Texture* texture);

/// How the loop tells its textures apart; `textureSerial` unless a test gives its own.
using TextureSerials = std::function<std::uint64_t(SDL_Texture* texture)>;

}  // namespace orvanta
