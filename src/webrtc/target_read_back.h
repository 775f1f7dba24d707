#pragma once

#include <SDL2/SDL.h>

namespace orvanta {

/// SDL_RenderReadPixels with SDL's contract, one copy shorter where it counts: when the renderer
/// draws through OpenGL or OpenGL ES into a target texture and the whole target is read as
/// RGBA32 rows without padding, GL writes the pixels straight into `pixels`. SDL would read
/// them into a staging buffer of its own, a fresh allocation each time, and copy them over.
/// Every other read is SDL_RenderReadPixels. Render thread only.
int readRenderedPixels(SDL_Renderer* renderer, const SDL_Rect* rect, Uint32 format, void* pixels, int pitch);

}  // namespace orvanta
