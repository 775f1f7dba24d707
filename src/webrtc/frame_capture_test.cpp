/*
 * Captures a two-colour software-rendered screen and checks the size, orientation and cost of the
 * result. Each case asks for the encoded size, captures into a buffer of exactly that size, then
 * samples opposite edges. The same table runs for both render-target settings, with an injected
 * reader counting pixel reads.
 */
#include "webrtc/frame_capture.h"

#include <vector>

#include <gtest/gtest.h>

#include "webrtc/testing/software_screen.h"

namespace orvanta {
namespace {

using testing::kGreen;
using testing::kRed;
using testing::pixelAt;
using testing::SoftwareScreen;

TEST(FrameCapture, TheStreamedPictureIsUprightAndAtMost1280By720) {
  // The screen is red on the left, green on the right, as drawn for the panel's mounting.
  struct Case {
    PixelSize screen;
    Orientation orientation;
    PixelSize encoded;
    bool redOnTop;  // else red on the left; where green is follows
    // Whether red is at the top or left end of the axis that redOnTop selects: true then false, as
    // for Clockwise270, means green on top and red below.
    bool redFirst;
  };
  // The size limit turns with the picture: 1920x1080 turned is 1080x1920, scaled by 2/3 to
  // 720x1280. For 1024x768 the height decides: 720/768 gives 960x720. Small screens are not
  // enlarged.
  const Case cases[] = {
      {{16, 8}, Orientation::Upright, {16, 8}, false, true},
      // A portrait panel: left of the screen is its top.
      {{16, 8}, Orientation::Clockwise90, {8, 16}, true, true},
      {{16, 8}, Orientation::Clockwise180, {16, 8}, false, false},
      {{16, 8}, Orientation::Clockwise270, {8, 16}, true, false},
      {{2560, 1440}, Orientation::Upright, {1280, 720}, false, true},
      {{1920, 1080}, Orientation::Clockwise90, {720, 1280}, true, true},
      {{1024, 768}, Orientation::Upright, {960, 720}, false, true},
  };
  for (RenderTargets targets : {RenderTargets::kUse, RenderTargets::kAvoid}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.screen.width << "x" << c.screen.height << " display "
                                        << quarterTurns(c.orientation)
                                        << (targets == RenderTargets::kUse ? " through targets" : " in memory"));
      SoftwareScreen screen(c.screen);
      int reads = 0;
      FrameCapture capture(targets, [&](SDL_Renderer* r, const SDL_Rect* rect, Uint32 f, void* p, int pitch) {
        ++reads;
        return SDL_RenderReadPixels(r, rect, f, p, pitch);
      });
      const ScreenFrame frame{screen.renderer, c.screen, c.orientation, screen.drawAgain};
      const PixelSize size = FrameCapture::encodedSize(frame);
      // Fatal, because the buffer length and sample positions below derive from this size.
      ASSERT_EQ(size, c.encoded);
      std::vector<std::uint8_t> out(static_cast<size_t>(size.width) * size.height * 4);
      ASSERT_TRUE(capture.capture(frame, size, out));

      EXPECT_EQ(reads, 1);
      EXPECT_EQ(screen.drawn, targets == RenderTargets::kUse ? 1 : 0);
      EXPECT_EQ(SDL_GetRenderTarget(screen.renderer), nullptr) << "the loop's target is back";
      const testing::Rgb first = c.redFirst ? kRed : kGreen;
      const testing::Rgb second = c.redFirst ? kGreen : kRed;
      if (c.redOnTop) {
        // Mid-edge samples stay clear of the colour boundary: an 8x16 picture is read at (4, 0)
        // and (4, 15).
        EXPECT_EQ(pixelAt(out, size.width, size.width / 2, 0), first);
        EXPECT_EQ(pixelAt(out, size.width, size.width / 2, size.height - 1), second);
      } else {
        EXPECT_EQ(pixelAt(out, size.width, 0, size.height / 2), first);
        EXPECT_EQ(pixelAt(out, size.width, size.width - 1, size.height / 2), second);
      }
    }
  }
}

}  // namespace
}  // namespace orvanta
