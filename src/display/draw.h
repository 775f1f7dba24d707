#pragma once

#include <SDL2/SDL.h>

namespace orvanta {

/// Copies the whole `texture` into `rect` with `renderer`, turned clockwise by `angle` degrees
/// about the rectangle's centre when the angle is greater than 0; copy errors are ignored.
void drawItemTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect& rect, double angle);

}  // namespace orvanta
