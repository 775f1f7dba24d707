#include "webrtc/gl_renderer.h"

#include <string_view>

namespace orvanta {
namespace {

// Errors GL may hold at once; more than this and the context is not usable.
constexpr int kMaxPendingErrors = 32;

}  // namespace

GlKind glKindOf(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return GlKind::kNone;
  const std::string_view name = info.name;
  if (name == "opengl") return GlKind::kDesktop;
  if (name == "opengles2") return GlKind::kEs;
  return GlKind::kNone;
}

void clearGlErrors(GlGetError getError) {
  for (int i = 0; i < kMaxPendingErrors && getError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace orvanta
