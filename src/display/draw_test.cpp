#include "display/draw.h"

#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "display/sdl_handles.h"

namespace orvanta {
namespace {

constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kWhite = 0xFFFFFFFF;

struct RendererDeleter {
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};

// SDL's software renderer drawing into a black ARGB surface: no window and no video subsystem.
class SoftwareTarget {
 public:
  SoftwareTarget(int width, int height)
      : surface_(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888)),
        renderer_(SDL_CreateSoftwareRenderer(surface_.get())) {
    if (!renderer_) return;
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer_.get());
  }
  ~SoftwareTarget() {
    texture_.reset();  // before the renderer that made it
    renderer_.reset();
  }

  [[nodiscard]] SDL_Renderer* renderer() const { return renderer_.get(); }

  // A texture of `width` × `height` whose four quadrants are red (top left), green (top
  // right), blue (bottom right) and white (bottom left).
  SDL_Texture* quadrantTexture(int width, int height) {
    SurfacePtr source(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    const int halfW = width / 2;
    const int halfH = height / 2;
    fill(source.get(), {0, 0, halfW, halfH}, kRed);
    fill(source.get(), {halfW, 0, width - halfW, halfH}, kGreen);
    fill(source.get(), {halfW, halfH, width - halfW, height - halfH}, kBlue);
    fill(source.get(), {0, halfH, halfW, height - halfH}, kWhite);
    texture_.reset(SDL_CreateTextureFromSurface(renderer_.get(), source.get()));
    return texture_.get();
  }

  // A texture of one colour.
  SDL_Texture* plainTexture(int width, int height, uint32_t colour) {
    SurfacePtr source(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    fill(source.get(), {0, 0, width, height}, colour);
    texture_.reset(SDL_CreateTextureFromSurface(renderer_.get(), source.get()));
    return texture_.get();
  }

  // The colour at (x, y) of what has been drawn, as ARGB.
  [[nodiscard]] uint32_t pixel(int x, int y) const {
    SDL_Rect one{x, y, 1, 1};
    uint32_t value = 0;
    if (SDL_RenderReadPixels(renderer_.get(), &one, SDL_PIXELFORMAT_ARGB8888, &value, 4) != 0) return 0;
    return value;
  }

 private:
  static void fill(SDL_Surface* surface, SDL_Rect rect, uint32_t argb) {
    SDL_FillRect(surface, &rect,
                 SDL_MapRGBA(surface->format, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24));
  }

  SurfacePtr surface_;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
  TexturePtr texture_;
};

struct TurnCase {
  Orientation orientation;
  // The colours seen in the top-left, top-right, bottom-right and bottom-left quarter of the
  // destination rectangle.
  uint32_t topLeft, topRight, bottomRight, bottomLeft;
};

void PrintTo(const TurnCase& c, std::ostream* out) { *out << "display " << quarterTurns(c.orientation); }

class DrawItemTextureTurns : public ::testing::TestWithParam<TurnCase> {};

TEST_P(DrawItemTextureTurns, TurnsClockwiseByTheDrawingAngle) {
  const TurnCase& c = GetParam();
  SoftwareTarget target(60, 60);
  ASSERT_NE(target.renderer(), nullptr) << SDL_GetError();
  SDL_Texture* texture = target.quadrantTexture(20, 20);
  ASSERT_NE(texture, nullptr) << SDL_GetError();

  drawItemTexture(target.renderer(), texture, SDL_Rect{20, 20, 20, 20}, c.orientation);

  EXPECT_EQ(target.pixel(25, 25), c.topLeft);
  EXPECT_EQ(target.pixel(35, 25), c.topRight);
  EXPECT_EQ(target.pixel(35, 35), c.bottomRight);
  EXPECT_EQ(target.pixel(25, 35), c.bottomLeft);
  // Nothing outside the rectangle.
  EXPECT_EQ(target.pixel(15, 30), kBlack);
  EXPECT_EQ(target.pixel(45, 30), kBlack);
}

INSTANTIATE_TEST_SUITE_P(
    Orientations, DrawItemTextureTurns,
    ::testing::Values(TurnCase{Orientation::Upright, kRed, kGreen, kBlue, kWhite},
                      // Drawn 90° clockwise.
                      TurnCase{Orientation::Clockwise270, kWhite, kRed, kGreen, kBlue},
                      TurnCase{Orientation::Clockwise180, kBlue, kWhite, kRed, kGreen},
                      TurnCase{Orientation::Clockwise90, kGreen, kBlue, kWhite, kRed}));

TEST(DrawItemTexture, TurnsAboutTheRectanglesCentre) {
  for (Orientation orientation : {Orientation::Clockwise90, Orientation::Clockwise270}) {
    SCOPED_TRACE(quarterTurns(orientation));
    SoftwareTarget target(80, 80);
    ASSERT_NE(target.renderer(), nullptr) << SDL_GetError();
    SDL_Texture* texture = target.plainTexture(40, 20, kRed);
    ASSERT_NE(texture, nullptr) << SDL_GetError();

    // A 40 × 20 rectangle centred on (40, 40); turned, the picture covers x 30..49, y 20..59.
    drawItemTexture(target.renderer(), texture, SDL_Rect{20, 30, 40, 20}, orientation);

    EXPECT_EQ(target.pixel(40, 40), kRed);
    EXPECT_EQ(target.pixel(40, 22), kRed);  // above the rectangle, inside the turned picture
    EXPECT_EQ(target.pixel(40, 57), kRed);  // below it
    EXPECT_EQ(target.pixel(22, 40), kBlack);  // inside the rectangle, outside the turned picture
    EXPECT_EQ(target.pixel(57, 40), kBlack);
  }
}

}  // namespace
}  // namespace orvanta
