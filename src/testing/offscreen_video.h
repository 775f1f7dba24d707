#pragma once

#include <dlfcn.h>

#include <cstdlib>

namespace orvanta::testing {

/// Points SDL at its offscreen video driver, whose windows get OpenGL and OpenGL ES renderers
/// through EGL; before SDL_Init. Mesa's EGL is kept loaded: it keeps allocations that turn
/// unreachable when SDL unloads the library with the last window, and kept resident,
/// LeakSanitizer sees them as the library's own.
inline void useOffscreenVideo() {
  (void)::dlopen("libEGL.so.1", RTLD_NOW | RTLD_NODELETE);
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

}  // namespace orvanta::testing
