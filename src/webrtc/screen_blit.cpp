#include "webrtc/screen_blit.h"

#include "webrtc/gl_renderer.h"

namespace orvanta {
namespace {

using GlGetIntegerv = void(APIENTRY*)(GLenum, GLint*);
using GlBindFramebuffer = void(APIENTRY*)(GLenum, GLuint);
using GlBlitFramebuffer = void(APIENTRY*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                                          GLenum);
using GlIsEnabled = GLboolean(APIENTRY*)(GLenum);
using GlCapability = void(APIENTRY*)(GLenum);

struct BlitEntries {
  GlGetIntegerv getIntegerv = glEntry<GlGetIntegerv>("glGetIntegerv");
  GlBindFramebuffer bindFramebuffer = glEntry<GlBindFramebuffer>("glBindFramebuffer");
  GlIsEnabled isEnabled = glEntry<GlIsEnabled>("glIsEnabled");
  GlCapability disable = glEntry<GlCapability>("glDisable");
  GlCapability enable = glEntry<GlCapability>("glEnable");
  GlGetError getError = glEntry<GlGetError>("glGetError");

  [[nodiscard]] bool complete() const {
    return getIntegerv != nullptr && bindFramebuffer != nullptr && isEnabled != nullptr && disable != nullptr &&
           enable != nullptr && getError != nullptr;
  }
};

// The current context's framebuffer blit, or null where it has none. An entry point alone says
// nothing: a library hands out its functions whatever the context's version.
GlBlitFramebuffer blitOf(GlKind kind, const BlitEntries& gl) {
  GLint major = 0;
  gl.getIntegerv(GL_MAJOR_VERSION, &major);  // unknown before 3.0: an error, and `major` stays 0
  clearGlErrors(gl.getError);
  if (major >= 3 || (kind == GlKind::kDesktop && SDL_GL_ExtensionSupported("GL_ARB_framebuffer_object"))) {
    return glEntry<GlBlitFramebuffer>("glBlitFramebuffer");
  }
  return nullptr;
}

}  // namespace

Status blitScreenInto(SDL_Renderer* renderer, SDL_Texture* target) {
  const GlKind kind = glKindOf(renderer);
  if (kind == GlKind::kNone) return fail("the renderer does not draw with OpenGL");
  if (SDL_GetRenderTarget(renderer) != nullptr) return fail("the renderer does not draw on its screen");
  int screenWidth = 0;
  int screenHeight = 0;
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(renderer, &screenWidth, &screenHeight) != 0 ||
      SDL_QueryTexture(target, nullptr, nullptr, &width, &height) != 0) {
    return fail(SDL_GetError());
  }
  const BlitEntries gl;
  if (!gl.complete()) return fail("GL lacks an entry point of the copy");
  // What SDL has queued for the screen is drawn first, with the renderer's context current.
  if (SDL_RenderFlush(renderer) != 0) return fail(SDL_GetError());
  clearGlErrors(gl.getError);
  const GlBlitFramebuffer blit = blitOf(kind, gl);
  if (blit == nullptr) return fail("GL has no framebuffer blit");
  GLint screenFramebuffer = 0;
  gl.getIntegerv(GL_FRAMEBUFFER_BINDING, &screenFramebuffer);
  if (SDL_SetRenderTarget(renderer, target) != 0) return fail(SDL_GetError());
  GLint targetFramebuffer = 0;
  gl.getIntegerv(GL_FRAMEBUFFER_BINDING, &targetFramebuffer);
  // The scissor clips a blit too; SDL's own state is put back as it was.
  const bool scissor = gl.isEnabled(GL_SCISSOR_TEST) == GL_TRUE;
  if (scissor) gl.disable(GL_SCISSOR_TEST);
  gl.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(screenFramebuffer));
  // The screen's rows lie bottom row first, a target's top row first, as SDL draws into it.
  blit(0, 0, screenWidth, screenHeight, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  const GLenum error = gl.getError();
  gl.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(targetFramebuffer));
  if (scissor) gl.enable(GL_SCISSOR_TEST);
  if (error != GL_NO_ERROR) return fail(fmt::format("glBlitFramebuffer: GL error 0x{:x}", error));
  return {};
}

}  // namespace orvanta
