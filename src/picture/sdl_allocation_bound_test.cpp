/*
 * Checks that the bound refuses large SDL surfaces on its own thread only, nests, and ends with
 * its scope.
 */
#include "picture/sdl_allocation_bound.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <future>

#include "display/sdl_handles.h"

namespace orvanta {
namespace {

// At 4 bytes a pixel, side 100 takes 40,000 bytes, within 1 MiB; side 1000 takes 4,000,000, beyond
// 1 MiB but within 8 MiB.
SurfacePtr surfaceOf(int side) {
  return SurfacePtr(SDL_CreateRGBSurfaceWithFormat(0, side, side, 32, SDL_PIXELFORMAT_ARGB8888));
}

TEST(SdlAllocationBoundTest, RefusesOnlyBeyondItsBoundAndOnlyOnItsThread) {
  {
    SdlAllocationBound bound(1 << 20);
    EXPECT_NE(surfaceOf(100), nullptr);
    EXPECT_FALSE(bound.refused());
    EXPECT_TRUE(std::async(std::launch::async, [] { return surfaceOf(1000) != nullptr; }).get());
    {
      SdlAllocationBound looser(8 << 20);
      EXPECT_EQ(surfaceOf(1000), nullptr) << "the tighter bound applies";
      EXPECT_TRUE(looser.refused());
    }
    // The inner bound hands its refusal outwards when it is destroyed.
    EXPECT_TRUE(bound.refused());
  }
  EXPECT_NE(surfaceOf(1000), nullptr);
}

}  // namespace
}  // namespace orvanta
