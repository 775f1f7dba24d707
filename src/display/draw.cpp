#include "display/draw.h"

namespace orvanta {

void drawItemTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect& rect, Orientation orientation) {
  if (orientation != Orientation::Upright) {
    // No centre point: SDL turns about the destination rectangle's centre.
    (void)SDL_RenderCopyEx(renderer, texture, nullptr, &rect, drawingAngle(orientation), nullptr, SDL_FLIP_NONE);
    return;
  }
  (void)SDL_RenderCopy(renderer, texture, nullptr, &rect);
}

}  // namespace orvanta
