#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

namespace orvanta {

/// Which OpenGL a renderer draws with, by SDL's name for it.
enum class GlKind { kNone, kDesktop, kEs };

/// `kDesktop` for SDL's "opengl" renderer, `kEs` for "opengles2", `kNone` for any other.
GlKind glKindOf(SDL_Renderer* renderer);

/// A GL entry point of the current context's library, null where it has none.
template <typename Function>
Function glEntry(const char* name) {
  return reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
}

using GlGetError = GLenum(APIENTRY*)();

/// Takes the errors GL still holds from earlier calls (drawing), so that the next error read
/// is the next call's own.
void clearGlErrors(GlGetError getError);

}  // namespace orvanta
