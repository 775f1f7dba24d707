#include "display/draw.h"

namespace orvanta {

void drawItemTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect& rect, double angle) {
  if (angle > 0) {
    // No centre point: SDL turns about the destination rectangle's centre.
    (void)SDL_RenderCopyEx(renderer, texture, nullptr, &rect, angle, nullptr, SDL_FLIP_NONE);
    return;
  }
  (void)SDL_RenderCopy(renderer, texture, nullptr, &rect);
}

}  // namespace orvanta
