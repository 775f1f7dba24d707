#pragma once

#include <SDL2/SDL.h>

#include "geometry/orientation.h"

namespace orvanta {

/// Copies the whole `texture` into `rect` with `renderer`, turned clockwise by the drawing angle
/// of `orientation` about the rectangle's centre; copy errors are ignored.
void drawItemTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect& rect, Orientation orientation);

}  // namespace orvanta
