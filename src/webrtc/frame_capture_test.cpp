#include "webrtc/frame_capture.h"

#include <vector>

#include <gtest/gtest.h>

#include "webrtc/testing/offscreen_screen.h"
#include "webrtc/testing/software_screen.h"

namespace orvanta {
namespace {

using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using testing::kWhite;
using testing::Quarters;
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

// The loop's screen on each renderer SDL's offscreen driver offers.
class FrameCaptureOnScreen : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { screen_.open(GetParam()); }

  // Captures the frame at its encoded size. The screen holds it, painted anew, for
  // `kThisFrame`; for `kOther` it is black, so that a frame copied from it would show.
  Quarters captured(FrameCapture& capture, Orientation orientation, ScreenContents contents) {
    SDL_SetRenderTarget(screen_.renderer, nullptr);
    SDL_SetRenderDrawColor(screen_.renderer, 0, 0, 0, 255);
    SDL_RenderClear(screen_.renderer);
    if (contents == ScreenContents::kThisFrame) screen_.paint();
    const ScreenFrame frame{screen_.renderer, screen_.size, orientation, screen_.drawAgain, contents};
    const PixelSize size = FrameCapture::encodedSize(frame);
    std::vector<std::uint8_t> out(static_cast<size_t>(size.width) * size.height * 4);
    const Status status = capture.capture(frame, size, out);
    EXPECT_TRUE(status) << status.error().message;
    EXPECT_EQ(SDL_GetRenderTarget(screen_.renderer), nullptr) << "the loop's target is back";
    return testing::quartersOf(out, size);
  }

  // Small, for softpipe under emulation: the scaling itself is ScreenBlitTest's.
  testing::OffscreenScreen screen_{{64, 32}};
};

TEST_P(FrameCaptureOnScreen, AFrameTheScreenHoldsIsCopiedFromItWhereGlCanElseDrawnAgain) {
  const bool gl = GetParam() != "software";
  for (Orientation orientation : {Orientation::Upright, Orientation::Clockwise90}) {
    SCOPED_TRACE(::testing::Message() << "display " << quarterTurns(orientation));
    // A portrait panel: the screen's left is its top.
    const Quarters upright = orientation == Orientation::Upright ? Quarters{kRed, kGreen, kBlue, kWhite}
                                                                 : Quarters{kBlue, kRed, kWhite, kGreen};
    FrameCapture capture;
    screen_.drawn = 0;
    EXPECT_EQ(captured(capture, orientation, ScreenContents::kThisFrame), upright);
    EXPECT_EQ(screen_.drawn, gl ? 0 : 1);
    // A pass that drew nothing new: the screen's pixels are not the frame's, which is drawn again.
    screen_.drawn = 0;
    EXPECT_EQ(captured(capture, orientation, ScreenContents::kOther), upright);
    EXPECT_EQ(screen_.drawn, 1);
  }
}

TEST_P(FrameCaptureOnScreen, ACopyThatFailedOnceIsNotTriedAgainOnThatRenderer) {
  int copies = 0;
  FrameCapture capture(RenderTargets::kUse, readRenderedPixels, [&](SDL_Renderer*, SDL_Texture*) -> Status {
    ++copies;
    return fail("refused");
  });
  EXPECT_EQ(captured(capture, Orientation::Upright, ScreenContents::kThisFrame), (Quarters{kRed, kGreen, kBlue, kWhite}));
  EXPECT_EQ(captured(capture, Orientation::Upright, ScreenContents::kThisFrame), (Quarters{kRed, kGreen, kBlue, kWhite}));
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(screen_.drawn, 2);
}

INSTANTIATE_TEST_SUITE_P(Renderers, FrameCaptureOnScreen, ::testing::Values("opengl", "opengles2", "software"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace orvanta
