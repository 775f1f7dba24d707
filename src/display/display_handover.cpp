/*
 * Opens the full-screen SDL display and gives it up again, asking the console for graphics mode
 * and presenting a black frame at both ends, though in opposite order. On release the textures go
 * first, then the renderer, then the window, since each depends on the next.
 */
#include "display/display_handover.h"

#include <string>

namespace orvanta {
namespace {

void destroyAll(std::vector<TexturePtr>& list) {
  for (TexturePtr& texture : list) texture.reset();  // reset() skips empty entries
}

}  // namespace

Result<DisplayHandles> createWindowAndRenderer(int width, int height, const ConsoleAccess& console) {
  // Textures made after this point are filtered linearly when drawn at another size.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");

  SDL_Window* window = SDL_CreateWindow("Slideshow", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        width, height, SDL_WINDOW_FULLSCREEN);
  if (window == nullptr) return fail(std::string(SDL_GetError()));

  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (renderer == nullptr) {
    // The window has no other owner yet, so it is destroyed here.
    std::string error = SDL_GetError();  // taken before SDL_DestroyWindow can replace it
    SDL_DestroyWindow(window);
    return fail(std::move(error));
  }

  // Reached only with both handles made, so a failed creation leaves the console as it was.
  holdDisplayBlack(renderer, console);
  return DisplayHandles{.window = window, .renderer = renderer};
}

void releaseSDLDisplay(DisplayHandles& handles, std::vector<TexturePtr>& textures,
                       std::vector<TexturePtr>& qrTextures, const ConsoleAccess& console) {
  // Must precede the renderer's destruction, which frees the renderer's textures and would leave
  // dangling pointers in the lists.
  destroySDLTextures(textures, qrTextures);
  releaseSDLDisplay(handles, console);
}

void releaseSDLDisplay(DisplayHandles& handles, const ConsoleAccess& console) {
  // The frame needs the live renderer, so it comes before the destruction; null handles skip both
  // but not the console switch.
  presentBlackFrame(handles.renderer);
  blankConsole(console);
  if (handles.renderer != nullptr) SDL_DestroyRenderer(handles.renderer);
  if (handles.window != nullptr) SDL_DestroyWindow(handles.window);
  // A second call then finds nothing to destroy.
  handles = DisplayHandles{};
}

void destroySDLTextures(std::vector<TexturePtr>& textures, std::vector<TexturePtr>& qrTextures) {
  destroyAll(textures);
  destroyAll(qrTextures);
}

void holdDisplayBlack(SDL_Renderer* renderer, const ConsoleAccess& console) {
  blankConsole(console);
  presentBlackFrame(renderer);
}

void presentBlackFrame(SDL_Renderer* renderer) {
  if (renderer == nullptr) return;
  (void)SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  (void)SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
}

}  // namespace orvanta
