#pragma once

#include <SDL2/SDL.h>

#include <vector>

#include "base/error.h"
#include "display/console.h"
#include "display/sdl_handles.h"

namespace orvanta {

/// The full-screen window and its renderer; either may be absent (null).
struct DisplayHandles {
  /// The full-screen window.
  SDL_Window* window = nullptr;
  /// The window's accelerated renderer.
  SDL_Renderer* renderer = nullptr;
};

/// Selects linear filtering for textures made from now on, creates the full-screen window
/// "Slideshow" of `width` × `height` and its accelerated renderer, switches the console to
/// graphics mode and presents one black frame; on failure returns SDL's error and leaves no
/// window or renderer behind.
[[nodiscard]] Result<DisplayHandles> createWindowAndRenderer(int width, int height,
                                                             const ConsoleAccess& console = {});

/// Gives the screen up: destroys the textures, presents a black frame, switches the console to
/// graphics mode, then destroys the renderer and the window and sets both handles to null.
void releaseSDLDisplay(DisplayHandles& handles, std::vector<TexturePtr>& textures,
                       std::vector<TexturePtr>& qrTextures, const ConsoleAccess& console = {});

/// Gives the screen up once the caller has destroyed its textures: presents a black frame,
/// switches the console to graphics mode, then destroys the renderer and the window.
void releaseSDLDisplay(DisplayHandles& handles, const ConsoleAccess& console = {});

/// Destroys every held texture of `textures`, then of `qrTextures`, in index order, leaving a
/// null entry in its place; the lists keep their lengths, and emptying them is the caller's.
void destroySDLTextures(std::vector<TexturePtr>& textures, std::vector<TexturePtr>& qrTextures);

/// Switches the console to graphics mode, then presents a black frame with `renderer`.
void holdDisplayBlack(SDL_Renderer* renderer, const ConsoleAccess& console = {});

/// Clears the target of `renderer` to opaque black and presents it; does nothing without a
/// renderer. Failures are ignored.
void presentBlackFrame(SDL_Renderer* renderer);

}  // namespace orvanta
