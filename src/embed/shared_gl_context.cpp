/*
 * Lets code outside SDL draw into an SDL renderer's textures through a second GL context that
 * shares them. `create` makes the renderer's context current, creates the sharing one beside it
 * and prepares a framebuffer there. `drawInto` then finds the texture's GL name in the renderer's
 * context, draws in the other and switches back. SDL's queued commands are flushed before each
 * switch away from its context, and the renderer's context is made current again afterwards.
 */
#include "embed/shared_gl_context.h"

#include <SDL2/SDL_opengl.h>

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace orvanta {
namespace {

// The names of framebuffer calls and values shared by desktop GL 3.0 and OpenGL ES 2.0.
constexpr GLenum kFramebuffer = 0x8D40;        // GL_FRAMEBUFFER
constexpr GLenum kColorAttachment0 = 0x8CE0;   // GL_COLOR_ATTACHMENT0
constexpr GLenum kFramebufferComplete = 0x8CD5;  // GL_FRAMEBUFFER_COMPLETE

// Reads the GL attributes that the context creation takes, and puts them back when it goes.
class SavedGlAttributes {
 public:
  // SDL keeps these attributes for the whole process, so values left changed would shape contexts
  // created later.
  SavedGlAttributes() {
    for (auto& [attribute, value] : saved_) SDL_GL_GetAttribute(attribute, &value);
  }
  ~SavedGlAttributes() {
    for (const auto& [attribute, value] : saved_) SDL_GL_SetAttribute(attribute, value);
  }
  SavedGlAttributes(const SavedGlAttributes&) = delete;
  SavedGlAttributes& operator=(const SavedGlAttributes&) = delete;

 private:
  std::pair<SDL_GLattr, int> saved_[4] = {{SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0},
                                          {SDL_GL_CONTEXT_PROFILE_MASK, 0},
                                          {SDL_GL_CONTEXT_MAJOR_VERSION, 0},
                                          {SDL_GL_CONTEXT_MINOR_VERSION, 0}};
};

// Makes the renderer's context current, as any SDL call that draws does: SDL binds a texture
// only in its own context.
Result<SDL_GLContext> activateRenderer(SDL_Renderer* renderer) {
  // A texture of one pixel is enough, as only the binding matters.
  SDL_Texture* probe = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 1, 1);
  if (probe == nullptr) return fail(SDL_GetError());
  // The result is kept so the probe is destroyed whether or not it could be bound.
  const int bound = SDL_GL_BindTexture(probe, nullptr, nullptr);
  if (bound == 0) SDL_GL_UnbindTexture(probe);
  SDL_DestroyTexture(probe);
  if (bound != 0) return fail(fmt::format("no GL texture: {}", SDL_GetError()));
  SDL_GLContext context = SDL_GL_GetCurrentContext();
  if (context == nullptr) return fail("the renderer has no current GL context");
  // Borrowed: the context belongs to the renderer and is not deleted here.
  return context;
}

}  // namespace

// GL entry points looked up by name at run time, so these calls need no GL library at link time.
struct SharedGlContext::Functions {
  void(APIENTRY* getIntegerv)(GLenum, GLint*) = nullptr;
  void(APIENTRY* genFramebuffers)(GLsizei, GLuint*) = nullptr;
  void(APIENTRY* deleteFramebuffers)(GLsizei, const GLuint*) = nullptr;
  void(APIENTRY* bindFramebuffer)(GLenum, GLuint) = nullptr;
  void(APIENTRY* framebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint) = nullptr;
  GLenum(APIENTRY* checkFramebufferStatus)(GLenum) = nullptr;
  void(APIENTRY* finish)() = nullptr;
  const GLubyte*(APIENTRY* getString)(GLenum) = nullptr;

  // Resolves every call; false when one is missing.
  bool load() {
    // Stops at the first missing name and leaves the later pointers null, so the table is usable
    // only after true.
    return resolve("glGetIntegerv", getIntegerv) && resolve("glGenFramebuffers", genFramebuffers) &&
           resolve("glDeleteFramebuffers", deleteFramebuffers) && resolve("glBindFramebuffer", bindFramebuffer) &&
           resolve("glFramebufferTexture2D", framebufferTexture2D) &&
           resolve("glCheckFramebufferStatus", checkFramebufferStatus) && resolve("glFinish", finish) &&
           resolve("glGetString", getString);
  }

 private:
  // The pointer type is deduced from the field, so the cast follows its declaration.
  template <typename Function>
  static bool resolve(const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
    return entry != nullptr;
  }
};

// A null renderer or a failed query counts as no GL, the same as another kind of renderer.
std::optional<GlApi> rendererGlApi(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return std::nullopt;
  const std::string_view name = info.name;
  if (name == "opengl") return GlApi::kDesktop;
  if (name == "opengles2") return GlApi::kEs;
  return std::nullopt;
}

bool isSoftwareRasteriser(std::string_view glRenderer) {
  for (std::string_view name : {"llvmpipe", "softpipe", "swrast"}) {
    // Searched for within the string, because Mesa adds details after the name, as in "llvmpipe
    // (LLVM ...)".
    if (glRenderer.find(name) != std::string_view::npos) return true;
  }
  return false;
}

Result<std::unique_ptr<SharedGlContext>> SharedGlContext::create(SDL_Renderer* renderer) {
  const std::optional<GlApi> api = rendererGlApi(renderer);
  if (!api) return fail("the renderer does not draw with OpenGL or OpenGL ES");
  SDL_Window* window = SDL_RenderGetWindow(renderer);
  if (window == nullptr) return fail("the renderer has no window");
  if (SDL_RenderFlush(renderer) != 0) return fail(SDL_GetError());
  // Sharing is with whichever context is current, so the renderer's must be current before the new
  // one is created.
  Result<SDL_GLContext> rendererContext = activateRenderer(renderer);
  if (!rendererContext) return fail(rendererContext.error());

  SDL_GLContext own = nullptr;
  {
    // The inner scope puts the attributes back right after the creation, whether it succeeded or
    // not.
    SavedGlAttributes saved;
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    // OpenGL ES must be asked for by name, here 2.0; for desktop GL the profile and version stay
    // as they were set.
    if (*api == GlApi::kEs) {
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    }
    own = SDL_GL_CreateContext(window);
  }
  if (own == nullptr) {
    // Copied first, since the next SDL call may replace the message.
    const std::string error = SDL_GetError();
    SDL_GL_MakeCurrent(window, *rendererContext);
    return fail(fmt::format("shared GL context: {}", error));
  }
  // Creating a context also makes it current, so the framebuffer is generated in the context that
  // will use it.
  auto functions = std::make_unique<Functions>();
  GLuint framebuffer = 0;
  const bool loaded = functions->load();
  std::string rasteriser;
  if (loaded) {
    functions->genFramebuffers(1, &framebuffer);
    // GL may return null here; the name then stays empty and creation goes on.
    if (const GLubyte* name = functions->getString(GL_RENDERER); name != nullptr) {
      rasteriser = reinterpret_cast<const char*>(name);
    }
  }
  SDL_GL_MakeCurrent(window, *rendererContext);
  // GL never generates the name 0, so 0 means no framebuffer was made.
  if (!loaded || framebuffer == 0) {
    SDL_GL_DeleteContext(own);
    return fail("the shared GL context has no framebuffer objects");
  }
  // The constructor is private, out of reach of std::make_unique.
  return std::unique_ptr<SharedGlContext>(
      new SharedGlContext(renderer, window, *rendererContext, own, std::move(functions), framebuffer,
                          std::move(rasteriser)));
}

// Takes over `own` and `functions`; the renderer, its window and its context are only borrowed.
SharedGlContext::SharedGlContext(SDL_Renderer* renderer, SDL_Window* window, SDL_GLContext rendererContext,
                                 SDL_GLContext own, std::unique_ptr<Functions> functions, unsigned framebuffer,
                                 std::string rasteriser)
    : renderer_(renderer),
      window_(window),
      rendererContext_(rendererContext),
      own_(own),
      gl_(std::move(functions)),
      framebuffer_(framebuffer),
      rasteriser_(std::move(rasteriser)) {}

// The renderer must still be alive, since its context is made current again. The framebuffer is
// deleted in the context it belongs to, and that context goes once it is no longer current.
SharedGlContext::~SharedGlContext() {
  withContext([this] { gl_->deleteFramebuffers(1, &framebuffer_); });
  SDL_GL_DeleteContext(own_);
}

void SharedGlContext::withContext(const std::function<void()>& work) {
  // SDL's queued commands are meant for its own context, so they run before the switch.
  SDL_RenderFlush(renderer_);
  SDL_GL_MakeCurrent(window_, own_);
  work();
  SDL_GL_MakeCurrent(window_, rendererContext_);
}

// Failures before the switch return at once, with the renderer's context still current. After it,
// the outcome is held in `drawn`, so detaching, finishing and switching back happen even when
// `draw` fails.
Status SharedGlContext::drawInto(SDL_Texture* texture, const std::function<Status(const Target&)>& draw) {
  Target target;
  if (SDL_QueryTexture(texture, nullptr, nullptr, &target.width, &target.height) != 0) return fail(SDL_GetError());
  if (SDL_RenderFlush(renderer_) != 0) return fail(SDL_GetError());
  // The texture's GL name, read in the renderer's context where SDL binds it.
  if (SDL_GL_BindTexture(texture, nullptr, nullptr) != 0) return fail(SDL_GetError());
  // Stays 0 when nothing is bound to the 2D target, and such a texture is refused.
  GLint name = 0;
  gl_->getIntegerv(GL_TEXTURE_BINDING_2D, &name);
  SDL_GL_UnbindTexture(texture);
  if (name == 0) return fail("the texture is not a 2D GL texture");

  SDL_GL_MakeCurrent(window_, own_);
  gl_->bindFramebuffer(kFramebuffer, framebuffer_);
  // Attached anew every time: a texture SDL made since may carry a name a deleted one had.
  gl_->framebufferTexture2D(kFramebuffer, kColorAttachment0, GL_TEXTURE_2D, static_cast<GLuint>(name), 0);
  // `draw` runs only on a complete framebuffer; otherwise its place is taken by an error.
  Status drawn = gl_->checkFramebufferStatus(kFramebuffer) == kFramebufferComplete
                     ? draw(Target{.framebuffer = framebuffer_, .width = target.width, .height = target.height})
                     : fail("the texture cannot be drawn into");
  // Detached so the framebuffer keeps no hold on a texture that SDL may destroy before the next
  // call.
  gl_->framebufferTexture2D(kFramebuffer, kColorAttachment0, GL_TEXTURE_2D, 0, 0);
  gl_->bindFramebuffer(kFramebuffer, 0);
  // Done before the renderer samples the texture in its own context.
  gl_->finish();
  SDL_GL_MakeCurrent(window_, rendererContext_);
  // Bound again in the renderer's context, which then sees what was drawn; SDL forgets which
  // texture it had bound and binds its own again when it next draws.
  if (SDL_GL_BindTexture(texture, nullptr, nullptr) == 0) SDL_GL_UnbindTexture(texture);
  return drawn;
}

}  // namespace orvanta
