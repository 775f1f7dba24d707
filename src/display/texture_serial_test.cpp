/*
 * Checks on a software renderer that a texture keeps its serial, that two live textures differ,
 * and that a successor of a destroyed texture gets a new one.
 */
#include "display/texture_serial.h"

#include <gtest/gtest.h>

#include "display/sdl_handles.h"

namespace orvanta {
namespace {

TEST(TextureSerial, StaysWithItsTextureAndIsNewForATextureMadeInItsPlace) {
  // The renderer draws into this surface, so the surface has to outlive it.
  SurfacePtr target(SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_RGBA32));
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target.get());
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  EXPECT_EQ(textureSerial(nullptr), 0u);

  TexturePtr first(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 2, 2));
  const std::uint64_t serial = textureSerial(first.get());
  EXPECT_NE(serial, 0u);
  EXPECT_EQ(textureSerial(first.get()), serial);
  TexturePtr other(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 2, 2));
  EXPECT_NE(textureSerial(other.get()), serial);

  // The allocator may well hand the freed memory out again: the new texture is still new.
  first.reset();
  TexturePtr again(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 2, 2));
  EXPECT_NE(textureSerial(again.get()), serial);
  // Both handles let go before the renderer is destroyed; otherwise they would destroy their
  // textures after it at the end of the scope.
  again.reset();
  other.reset();
  SDL_DestroyRenderer(renderer);
}

}  // namespace
}  // namespace orvanta
