/*
 * Checks the textures made from QR files, from content and from plain images by drawing them with
 * a software renderer and reading the pixels back. The orientation test compares every module with
 * the encoder's output after mapping it through the expected turn, for both the file route and the
 * in-memory route. The failure tests expect a null texture and exactly one log line. Standard
 * error is captured around each call under test, because that is where the log lines arrive.
 */
#include "qr/qr_texture.h"

#include <sys/stat.h>

#include <array>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qr/qr_encode.h"
#include "qr/qr_file.h"
#include "qr/testing/qr_test_support.h"
#include "testing/log_texts.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::TempDir;
using orvanta::testing::logTexts;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// SDL's software renderer drawing into a 256 × 256 RGBA surface; no window or video driver.
class QrTextureTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so the tests can use the renderer
  // without checking it.
  void SetUp() override {
    // The surface comes first because the software renderer draws into it and needs it for as long
    // as it lives.
    target_.reset(SDL_CreateRGBSurfaceWithFormat(0, 256, 256, 32, SDL_PIXELFORMAT_RGBA32));
    ASSERT_TRUE(target_) << SDL_GetError();
    renderer_ = SDL_CreateSoftwareRenderer(target_.get());
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the renderer goes before its target
    // surface. It also runs after a failed `SetUp`, when the pointer may still be null.
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  }

  // The texture's own texel values, copied without blending.
  RgbaImage readBack(SDL_Texture* texture) {
    int w = 0, h = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
    RgbaImage image{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
    // Clears to transparent black, so nothing of an earlier read remains on the target that all
    // reads of a test share.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
    SDL_RenderClear(renderer_);
    SDL_BlendMode mode;
    SDL_GetTextureBlendMode(texture, &mode);
    // With blending on, the copy would mix texels with the background and change them; without it
    // they arrive as stored. The previous mode is put back below, so the texture leaves as it
    // came.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    // Drawn at its own size, the texture is not scaled and each texel meets one pixel. It must fit
    // into the 256 × 256 target.
    SDL_Rect rect{0, 0, w, h};
    SDL_RenderCopy(renderer_, texture, nullptr, &rect);
    // The row length of w · 4 matches the packed layout of `RgbaImage`, which has no padding
    // between rows.
    SDL_RenderReadPixels(renderer_, &rect, SDL_PIXELFORMAT_RGBA32, image.pixels.data(), w * 4);
    SDL_SetTextureBlendMode(texture, mode);
    return image;
  }

  // Owned by the fixture and released after `TearDown` has destroyed the renderer that draws into
  // it.
  SurfacePtr target_;
  // A plain pointer, which is why `TearDown` has to destroy it.
  SDL_Renderer* renderer_ = nullptr;
};

// A QR symbol has finder patterns in three corners, so the corner without one shows how the code
// is turned.
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// Whether the 7 × 7 modules inside the quiet zone at `corner` form a finder pattern: a dark
// ring, a light ring and a dark 3 × 3 centre.
bool hasFinderPattern(const qrtest::ModuleGrid& grid, Corner corner) {
  // The first module of a pattern at the far side: with 29 modules it is 29 − 4 − 7 = 18, so the
  // pattern covers 18 to 24 and the quiet zone 25 to 28.
  const int far = grid.size - 4 - 7;
  const int row0 = corner == Corner::TopLeft || corner == Corner::TopRight ? 4 : far;
  const int col0 = corner == Corner::TopLeft || corner == Corner::BottomLeft ? 4 : far;
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < 7; ++c) {
      // The distance from the edge of the 7 × 7 square: 0 is the outer ring, 1 the light ring, 2
      // and 3 the dark centre. Row 1, column 3 gives min(1, 3, 5, 3) = 1 and must be light.
      const int ring = std::min({r, c, 6 - r, 6 - c});
      if (grid.at(row0 + r, col0 + c) != (ring != 1)) return false;
    }
  }
  return true;
}

TEST_F(QrTextureTest, TurnsTheCodeForTheOrientation) {
  const std::string content = "https://example.com/item/77";
  const qrtest::ModuleGrid encoded = qrtest::encoderModules(content);
  // Counts the quiet zone as well, so the turns below are taken over the whole picture and not
  // just the symbol.
  const int n = encoded.size;
  ASSERT_GT(n, 8);
  TempDir dir;
  const std::string path = dir.file("qr.png");
  ASSERT_TRUE(writeQRToFile(path, content));

  struct Case {
    int orientation;
    // An upright code lacks the pattern at the bottom right; turning the code carries that gap to
    // another corner.
    Corner withoutFinder;
    // The encoded module that shows at row r, column c.
    std::pair<int, int> (*source)(int r, int c, int n);
  };
  // For orientation 1 and n = 29, the shown module at row 28, column 0 comes from (0, 29 − 1 − 28)
  // = (0, 0): the encoded top left corner appears at the bottom left.
  const Case cases[] = {
      {0, Corner::BottomRight, [](int r, int c, int) { return std::pair{r, c}; }},
      // Angle 270: a quarter turn counter-clockwise; the top row runs up the left edge.
      {1, Corner::TopRight, [](int r, int c, int n) { return std::pair{c, n - 1 - r}; }},
      {2, Corner::TopLeft, [](int r, int c, int n) { return std::pair{n - 1 - r, n - 1 - c}; }},
      // Angle 90: a quarter turn clockwise.
      {3, Corner::BottomLeft, [](int r, int c, int n) { return std::pair{n - 1 - c, r}; }},
  };
  for (const auto& c : cases) {
    // Both routes must give the same picture, so each orientation is tried from the file and from
    // memory.
    for (const bool fromFile : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation << (fromFile ? " from file" : " in memory"));
      CaptureStderr();
      const Orientation orientation = orientationFromQuarterTurns(c.orientation).value();
      TexturePtr texture = fromFile ? createQRTextureFromFile(renderer_, path, orientation)
                                    : createQRTexture(renderer_, content, orientation);
      // A successful call logs nothing.
      EXPECT_EQ(GetCapturedStderr(), "");
      ASSERT_TRUE(texture);
      int w = 0, h = 0;
      SDL_QueryTexture(texture.get(), nullptr, nullptr, &w, &h);
      EXPECT_EQ(w, 256);
      EXPECT_EQ(h, 256);
      SDL_BlendMode mode;
      SDL_GetTextureBlendMode(texture.get(), &mode);
      EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);

      const RgbaImage shown = readBack(texture.get());
      const qrtest::ModuleGrid grid = qrtest::sampleModules(shown, n);
      for (Corner corner : {Corner::TopLeft, Corner::TopRight, Corner::BottomLeft, Corner::BottomRight}) {
        // Checks all four corners, so a pattern in the wrong place fails just as a missing one
        // does.
        EXPECT_EQ(hasFinderPattern(grid, corner), corner != c.withoutFinder) << static_cast<int>(corner);
      }
      int wrong = 0;
      for (int r = 0; r < n; ++r) {
        for (int col = 0; col < n; ++col) {
          // Traces each shown module back to its place in the encoded grid, which also catches a
          // mirrored code that the corner check could miss.
          const auto [sr, sc] = c.source(r, col, n);
          if (grid.at(r, col) != encoded.at(sr, sc)) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0);
      if (c.orientation == 1) {
        // The symbol's top module row (below the quiet zone) is its left module column, read upwards.
        for (int i = 0; i < n; ++i) {
          // Index 4 is the first symbol row or column after the quiet zone. This states the turn
          // directly, without going through the `source` mapping.
          EXPECT_EQ(grid.at(n - 1 - i, 4), encoded.at(4, i)) << "left edge, read upwards, module " << i;
        }
      }
      // The turned picture must still be readable by a scanner, not merely match the grid.
      EXPECT_THAT(qrtest::scanQrCodes(shown), ElementsAre(content));
    }
  }
}

TEST_F(QrTextureTest, FileThatCannotBeReadGivesNone) {
  TempDir dir;
  ASSERT_TRUE(writeQRToFile(dir.file("good.png"), "https://example.com"));
  // The first 100 bytes keep the signature and the whole header chunk, 33 bytes together, so the
  // file passes for a PNG at first and fails later.
  const std::string truncated = dir.write("truncated.png", testing::slurp(dir.file("good.png")).substr(0, 100));
  // The name looks like a proper QR code file, so only the content can give it away.
  const std::string notPng = dir.write("qr-a1.png", "<html>not a picture</html>");
  const std::string missing = dir.file("missing.png");
  const std::string fifo = dir.file("fifo.png");
  // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang the
  // test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    std::string logText;  // the start of the one log line
  };
  // The truncated case pins only the start of the decoder's message, since the rest depends on
  // where decoding stops.
  const Case cases[] = {
      {"missing", missing,
       "⚠️ QR-PNG konnte nicht geöffnet werden: " + missing + ": open " + missing + ": no such file or directory"},
      {"not a PNG", notPng, "⚠️ QR-PNG konnte nicht dekodiert werden: " + notPng + ": png: invalid format: not a PNG file"},
      {"truncated", truncated, "⚠️ QR-PNG konnte nicht dekodiert werden: " + truncated + ": png: "},
      {"directory", dir.path(),
       "⚠️ QR-PNG konnte nicht geöffnet werden: " + dir.path() + ": open " + dir.path() + ": not a regular file"},
      {"FIFO", fifo, "⚠️ QR-PNG konnte nicht geöffnet werden: " + fifo + ": open " + fifo + ": not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStderr();
    EXPECT_FALSE(createQRTextureFromFile(renderer_, c.path, Orientation::Upright));
    // Matching a single element also proves that a failure is logged once and not again further
    // up.
    EXPECT_THAT(logTexts(GetCapturedStderr()), ElementsAre(StartsWith(c.logText)));
  }
}

TEST_F(QrTextureTest, ContentThatCannotBeEncodedGivesNone) {
  CaptureStderr();
  // 5000 bytes exceed the 2331 that the largest symbol holds at level M. Encoding fails before any
  // turning, so the orientation plays no part.
  EXPECT_FALSE(createQRTexture(renderer_, std::string(5000, 'x'), Orientation::Clockwise90));
  EXPECT_THAT(logTexts(GetCapturedStderr()),
              ElementsAre("⚠️ QR-Code konnte nicht erstellt werden: content too long to encode"));
}

TEST_F(QrTextureTest, StoresPixelsAlphaPremultiplied) {
  // 16-bit premultiplication keeps the upper byte: 200 at alpha 128 -> 200·257·(128·257)/65535 >> 8 = 100.
  const RgbaImage image{2, 2, {10, 20, 30, 255, 200, 100, 50, 128, 255, 255, 255, 1, 90, 80, 70, 0}};
  CaptureStderr();
  TexturePtr texture = imageToSDLTexture(renderer_, image);
  EXPECT_EQ(GetCapturedStderr(), "");
  ASSERT_TRUE(texture);
  SDL_BlendMode mode;
  SDL_GetTextureBlendMode(texture.get(), &mode);
  EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
  // The third pixel, 255 at alpha 1, gives 65535 · 257 / 65535 >> 8 = 1. Alpha 255 leaves the
  // colours alone and alpha 0 clears them.
  EXPECT_EQ(readBack(texture.get()).pixels,
            (std::vector<uint8_t>{10, 20, 30, 255, 100, 50, 25, 128, 1, 1, 1, 1, 0, 0, 0, 0}));
}

TEST_F(QrTextureTest, SdlFailuresGiveNone) {
  const RgbaImage good{1, 1, {0, 0, 0, 255}};
  // An image with a negative width skips the byte count check, so this case reaches SDL's own
  // refusal.
  const RgbaImage negative{-1, 4, {}};
  // Four bytes describe one pixel where 2 × 2 need 16, so the image is refused before SDL is asked
  // for a surface.
  const RgbaImage inconsistent{2, 2, {0, 0, 0, 255}};
  struct Case {
    const char* name;
    // A null renderer lets the surface succeed and fails only when the texture is made, which
    // covers the last failure path.
    SDL_Renderer* renderer;
    const RgbaImage* image;
    // Only the start of the line, because SDL's own wording follows in two of the cases.
    std::string logText;
  };
  const Case cases[] = {
      {"no renderer", nullptr, &good, "⚠️ SDL-Texture für QR erstellen fehlgeschlagen: "},
      {"negative size", renderer_, &negative, "⚠️ SDL-Surface für QR erstellen fehlgeschlagen: "},
      {"pixels missing", renderer_, &inconsistent,
       "⚠️ SDL-Surface für QR erstellen fehlgeschlagen: image of 2x2 pixels holds 4 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureStderr();
    EXPECT_FALSE(imageToSDLTexture(c.renderer, *c.image));
    EXPECT_THAT(logTexts(GetCapturedStderr()), ElementsAre(StartsWith(c.logText)));
  }
}

}  // namespace
}  // namespace orvanta
