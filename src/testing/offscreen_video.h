#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::testing {

/// Points SDL at its offscreen video driver, whose windows get OpenGL and OpenGL ES renderers
/// through EGL; before SDL_Init. Mesa's EGL is kept loaded: it keeps allocations that turn
/// unreachable when SDL unloads the library with the last window, and kept resident,
/// LeakSanitizer sees them as the library's own.
inline void useOffscreenVideo() {
  (void)::dlopen("libEGL.so.1", RTLD_NOW | RTLD_NODELETE);
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

/// Keeps the Mesa drivers loaded so far (`*_dri.so`) resident, for the reason given at
/// `useOffscreenVideo`: drawing leaves allocations the driver still points to when EGL unloads it.
inline void keepGlDriversLoaded() {
  std::vector<std::string> drivers;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.ends_with("_dri.so")) static_cast<std::vector<std::string>*>(found)->emplace_back(name);
        return 0;
      },
      &drivers);
  for (const std::string& driver : drivers) (void)::dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace orvanta::testing
