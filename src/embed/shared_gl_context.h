#pragma once

#include <SDL2/SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvanta {

/// The kind of GL the renderer draws with.
enum class GlApi { kDesktop, kEs };

/// The GL API of `renderer`: SDL's "opengl" renderer draws with desktop GL, "opengles2" with
/// OpenGL ES; nullopt for any other (the software renderer).
[[nodiscard]] std::optional<GlApi> rendererGlApi(SDL_Renderer* renderer);

/// Whether a GL_RENDERER string names one of Mesa's rasterisers that draw on the CPU.
[[nodiscard]] bool isSoftwareRasteriser(std::string_view glRenderer);

/// A GL context of its own, sharing textures with the context of an SDL renderer, in which code
/// outside SDL (a video decoder's renderer) draws into SDL textures. SDL caches GL state it set
/// in its own context; drawing in a context of its own leaves that state as SDL left it.
/// Main thread only, like the renderer.
class SharedGlContext {
 public:
  /// What `drawInto` hands the drawing code: a framebuffer over the texture, and its size.
  struct Target {
    unsigned framebuffer = 0;
    int width = 0;
    int height = 0;
  };

  /// Makes a context of the renderer's GL API that shares with the renderer's context, for the
  /// window of `renderer`. Leaves the renderer's context current. Fails for a renderer that does
  /// not draw with GL.
  [[nodiscard]] static Result<std::unique_ptr<SharedGlContext>> create(SDL_Renderer* renderer);
  ~SharedGlContext();
  SharedGlContext(const SharedGlContext&) = delete;
  SharedGlContext& operator=(const SharedGlContext&) = delete;

  /// Runs `draw` with this context current and a framebuffer over `texture` (an SDL texture of
  /// the renderer) bound, waits until GL has drawn it, then makes the renderer's context current
  /// again. What SDL queued before is drawn first.
  Status drawInto(SDL_Texture* texture, const std::function<Status(const Target&)>& draw);

  /// What draws for GL (GL_RENDERER), "" when GL did not say.
  [[nodiscard]] const std::string& rasteriser() const { return rasteriser_; }

  /// Runs `work` with this context current, then makes the renderer's context current again:
  /// for calls that need the context without drawing (freeing a decoder's GL objects).
  void withContext(const std::function<void()>& work);

 private:
  struct Functions;
  SharedGlContext(SDL_Renderer* renderer, SDL_Window* window, SDL_GLContext rendererContext, SDL_GLContext own,
                  std::unique_ptr<Functions> functions, unsigned framebuffer, std::string rasteriser);

  SDL_Renderer* renderer_;
  SDL_Window* window_;
  SDL_GLContext rendererContext_;
  SDL_GLContext own_;
  std::unique_ptr<Functions> gl_;
  unsigned framebuffer_;  // in `own_`; framebuffers are not shared between contexts
  std::string rasteriser_;
};

}  // namespace orvanta
