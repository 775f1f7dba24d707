#include "webrtc/target_read_back.h"

#include "webrtc/gl_renderer.h"

namespace orvanta {
namespace {

using GlReadPixels = void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
using GlPixelStorei = void(APIENTRY*)(GLenum, GLint);

}  // namespace

int readRenderedPixels(SDL_Renderer* renderer, const SDL_Rect* rect, Uint32 format, void* pixels, int pitch) {
  SDL_Texture* target = SDL_GetRenderTarget(renderer);
  int width = 0;
  int height = 0;
  if (target == nullptr || rect != nullptr || format != SDL_PIXELFORMAT_RGBA32 ||
      SDL_QueryTexture(target, nullptr, nullptr, &width, &height) != 0 || pitch != width * 4) {
    return SDL_RenderReadPixels(renderer, rect, format, pixels, pitch);
  }
  const GlKind kind = glKindOf(renderer);
  if (kind == GlKind::kNone) return SDL_RenderReadPixels(renderer, rect, format, pixels, pitch);
  // The renderer's context is current on this thread; the entry points belong to its library.
  auto readPixels = glEntry<GlReadPixels>("glReadPixels");
  auto pixelStore = glEntry<GlPixelStorei>("glPixelStorei");
  auto getError = glEntry<GlGetError>("glGetError");
  if (readPixels == nullptr || pixelStore == nullptr || getError == nullptr) {
    return SDL_RenderReadPixels(renderer, rect, format, pixels, pitch);
  }
  // What SDL has queued for the target is drawn first; its framebuffer stays bound for reading.
  if (SDL_RenderFlush(renderer) != 0) return -1;
  clearGlErrors(getError);
  // SDL leaves its own packing behind after a read of its own.
  pixelStore(GL_PACK_ALIGNMENT, 4);
  if (kind == GlKind::kDesktop) pixelStore(GL_PACK_ROW_LENGTH, 0);
  // A target's rows lie top row first in GL, as SDL draws into it: no flip. GL_RGBA bytes are
  // SDL's RGBA32.
  readPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  if (const GLenum error = getError(); error != GL_NO_ERROR) {
    return SDL_SetError("glReadPixels: GL error 0x%x", static_cast<unsigned>(error));
  }
  return 0;
}

}  // namespace orvanta
