#include "display/texture_serial.h"

namespace orvanta {

std::uint64_t textureSerial(SDL_Texture* texture) {
  if (texture == nullptr) return 0;
  // The serial is kept as the pointer-sized user data; SDL starts every texture with none.
  if (void* stamped = SDL_GetTextureUserData(texture); stamped != nullptr) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(stamped));
  }
  static std::uint64_t lastSerial = 0;
  const std::uint64_t serial = ++lastSerial;
  SDL_SetTextureUserData(texture, reinterpret_cast<void*>(static_cast<std::uintptr_t>(serial)));
  return serial;
}

}  // namespace orvanta
