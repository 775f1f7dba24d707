#pragma once

#include <SDL2/SDL.h>

#include "base/error.h"

namespace orvanta {

/// Scales what the renderer has drawn on its screen (the window's back buffer, not yet
/// presented) into `target`, a render-target texture of the same renderer, with linear
/// filtering: one copy through glBlitFramebuffer, where drawing the frame again would draw each
/// of its layers once more. Leaves `target` as the renderer's target.
/// Needs OpenGL 3.0 (or ARB_framebuffer_object) or OpenGL ES 3.0 (not a Pi 0-3's vc4), and
/// the screen as the renderer's target; fails otherwise, and when GL refuses the copy (a
/// multisampled screen), and then the frame is to be drawn again. The renderer's context must
/// be current, as it is after drawing. Render thread only.
Status blitScreenInto(SDL_Renderer* renderer, SDL_Texture* target);

}  // namespace orvanta
