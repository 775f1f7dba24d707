/*
 * Checks that the black-screen loop ends on a posted shutdown, drawing into an 8x8 surface in
 * memory so that no window is needed.
 */
#include "player/play_until_stopped.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

struct SoftwareScreen {
  SoftwareScreen()
      : surface(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32)),
        renderer(SDL_CreateSoftwareRenderer(surface)) {}
  ~SoftwareScreen() {
    // The renderer draws into the surface, so it goes first.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  // Declared before the renderer, whose initialiser reads it.
  SDL_Surface* surface;
  SDL_Renderer* renderer;
};

TEST(ShowBlackUntilQuit, EndsOnAShutdownPostedBeforeOrWhileItShows) {
  SoftwareScreen screen;
  ASSERT_NE(screen.renderer, nullptr) << SDL_GetError();
  {
    LoopRequests requests;
    requests.requestShutdown();  // SIGTERM while the player was still starting: not lost
    int polls = 0;
    // Polling reports a quit at call 1001, so a missed shutdown fails the count below instead of
    // hanging.
    showBlackUntilQuit(screen.renderer, requests, [&] { return ++polls > 1000; });
    EXPECT_EQ(polls, 0);
  }
  LoopRequests requests;
  int polls = 0;
  showBlackUntilQuit(screen.renderer, requests, [&] {
    if (++polls == 3) requests.requestShutdown();
    return polls > 1000;
  });
  EXPECT_EQ(polls, 3);
}

}  // namespace
}  // namespace orvanta
