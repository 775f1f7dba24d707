#include "webrtc/webrtc_stream.h"

#include <atomic>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "webrtc/testing/software_screen.h"

namespace orvanta {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::SoftwareScreen;

// The step of the set-up that a fake connection lets fail.
enum class FailAt { Nothing, Track, AddTrack, CreateOffer, SetLocalDescription };

struct Sample {
  std::vector<std::uint8_t> bytes;
  PixelSize size;
  std::chrono::nanoseconds duration{};
};

class FakeTrack : public VideoTrack {
 public:
  Status writeFrame(PixelSize size, std::chrono::nanoseconds duration, const FrameFill& fill) override {
    std::vector<std::uint8_t> frame(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4);
    if (Status filled = fill(frame); !filled) return filled;
    std::lock_guard lock(mu_);
    samples_.push_back({std::move(frame), size, duration});
    return {};
  }
  bool viewerWatching() const override { return watching; }
  std::atomic<bool> watching = false;
  std::vector<Sample> samples() {
    std::lock_guard lock(mu_);
    return samples_;
  }

 private:
  std::mutex mu_;
  std::vector<Sample> samples_;
};

class FakePeer : public PeerConnection {
 public:
  explicit FakePeer(FailAt failAt) : failAt_(failAt) {}
  Result<std::shared_ptr<VideoTrack>> createTrack(const VideoTrackOptions& options) override {
    if (failAt_ == FailAt::Track) return fail("no encoder");
    trackOptions = options;
    track = std::make_shared<FakeTrack>();
    return track;
  }
  Status addTrack(const std::shared_ptr<VideoTrack>&) override {
    if (failAt_ == FailAt::AddTrack) return fail("no pad");
    return {};
  }
  Result<SessionDescription> createOffer() override {
    if (failAt_ == FailAt::CreateOffer) return fail("no offer");
    return SessionDescription{"offer", "v=0\r\n"};
  }
  Status setLocalDescription(const SessionDescription&) override {
    if (failAt_ == FailAt::SetLocalDescription) return fail("bad offer");
    return {};
  }
  Result<SessionDescription> localDescription() override { return SessionDescription{"offer", "v=0\r\n"}; }
  Status setRemoteDescription(const SessionDescription&) override { return {}; }
  void setViewerListener(ViewerListener) override {}
  Status renewOffer() override { return {}; }
  void close() override { closed = true; }

  const FailAt failAt_;
  std::atomic<bool> closed = false;
  VideoTrackOptions trackOptions;
  std::shared_ptr<FakeTrack> track;
};

// Builds streams whose connections fail as told, counting what was built and started.
struct Harness {
  FailAt failAt = FailAt::Nothing;
  bool peerFails = false;
  Status serverStart;
  std::mutex mu;
  std::vector<std::shared_ptr<FakePeer>> peers;
  std::vector<int> serverPorts;

  WebRTCStreamOptions options() {
    WebRTCStreamOptions o;
    o.createPeerConnection = [this]() -> Result<std::shared_ptr<PeerConnection>> {
      if (peerFails) return fail("no webrtcbin");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // widens a race window
      auto peer = std::make_shared<FakePeer>(failAt);
      std::lock_guard lock(mu);
      peers.push_back(peer);
      return peer;
    };
    o.startServer = [this](std::shared_ptr<PeerConnection>, int port) -> Result<std::shared_ptr<void>> {
      std::lock_guard lock(mu);
      serverPorts.push_back(port);
      if (!serverStart) return fail(serverStart.error());
      return std::make_shared<int>(port);
    };
    return o;
  }
};

TEST(WebRTCStreamStart, EachFailedStepIsLoggedClosesTheConnectionAndStoresNothing) {
  struct Case {
    FailAt failAt;
    std::string line;
  };
  const Case cases[] = {
      {FailAt::Track, "WebRTC aktivieren (SIGUSR2): Track: no encoder\n"},
      {FailAt::AddTrack, "WebRTC aktivieren (SIGUSR2): AddTrack: no pad\n"},
      {FailAt::CreateOffer, "WebRTC aktivieren (SIGUSR2): CreateOffer: no offer\n"},
      {FailAt::SetLocalDescription, "WebRTC aktivieren (SIGUSR2): SetLocalDescription: bad offer\n"},
  };
  for (const Case& c : cases) {
    Harness harness;
    harness.failAt = c.failAt;
    WebRTCStream stream(harness.options());
    ::testing::internal::CaptureStderr();
    stream.startWebRTC();
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr(c.line));
    EXPECT_THAT(log, Not(HasSubstr("WebRTC aktiviert")));
    ASSERT_EQ(harness.peers.size(), 1u);
    EXPECT_TRUE(harness.peers[0]->closed);
    EXPECT_TRUE(harness.serverPorts.empty());

    // Nothing was stored, so the next request starts from the beginning.
    stream.startWebRTC();
    EXPECT_EQ(harness.peers.size(), 2u) << c.line;
  }

  Harness harness;
  harness.peerFails = true;
  WebRTCStream stream(harness.options());
  ::testing::internal::CaptureStderr();
  stream.startWebRTC();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("WebRTC aktivieren (SIGUSR2): PeerConnection: no webrtcbin\n"));
  EXPECT_TRUE(harness.serverPorts.empty());
}

TEST(WebRTCStreamStart, ActivatesOnceAndLogsTheSignallingAddress) {
  Harness harness;
  WebRTCStream stream(harness.options());
  ::testing::internal::CaptureStderr();
  stream.startWebRTC();
  stream.startWebRTC();  // already active: nothing happens, nothing is logged
  std::string log = ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(harness.peers.size(), 1u);
  EXPECT_EQ(harness.peers[0]->trackOptions.mimeType, "video/VP8");
  EXPECT_EQ(harness.peers[0]->trackOptions.trackId, "video");
  EXPECT_FALSE(harness.peers[0]->closed);
  EXPECT_EQ(harness.serverPorts, std::vector<int>{8080});
  EXPECT_THAT(log, HasSubstr("WebRTC aktiviert, Signaling: http://0.0.0.0:8080/sdp (GET=Offer, POST=Answer)\n"));
  EXPECT_EQ(log.find("WebRTC"), log.rfind("WebRTC")) << log;  // exactly one line of ours
}

TEST(WebRTCStreamStart, RacingRequestsBuildOneStream) {
  Harness harness;
  WebRTCStream stream(harness.options());
  std::vector<std::thread> requests;
  for (int i = 0; i < 8; ++i) requests.emplace_back([&] { stream.startWebRTC(); });
  for (auto& t : requests) t.join();
  EXPECT_EQ(harness.peers.size(), 1u);
  EXPECT_EQ(harness.serverPorts.size(), 1u);
}

TEST(WebRTCStreamStart, AServerThatCannotListenLeavesTheStreamToALaterRequest) {
  Harness harness;
  harness.serverStart = fail("listen tcp 0.0.0.0:8080: bind: address already in use");
  WebRTCStream stream(harness.options());
  ::testing::internal::CaptureStderr();
  stream.startWebRTC();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("WebRTC HTTP: listen tcp 0.0.0.0:8080: bind: address already in use\n"));
  EXPECT_THAT(log, Not(HasSubstr("WebRTC aktiviert")));
  ASSERT_EQ(harness.peers.size(), 1u);
  EXPECT_TRUE(harness.peers[0]->closed);

  // The port is free again: the next request sets the stream up anew.
  harness.serverStart = {};
  ::testing::internal::CaptureStderr();
  stream.startWebRTC();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("WebRTC aktiviert, Signaling"));
  ASSERT_EQ(harness.peers.size(), 2u);
  EXPECT_FALSE(harness.peers[1]->closed);
  EXPECT_EQ(harness.serverPorts, (std::vector<int>{8080, 8080}));
}

// The stream's clock, moved on by the test.
struct ManualClock {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
};

TEST(WebRTCStreamPump, ReadsBackNothingWithoutAWatchingViewerAndAtMost30FramesASecondWithOne) {
  SoftwareScreen screen({16, 8});  // outlives the stream's textures
  Harness harness;
  ManualClock clock;
  int reads = 0;
  WebRTCStreamOptions options = harness.options();
  options.now = [&] { return clock.now; };
  options.readPixels = [&](SDL_Renderer* r, const SDL_Rect* rect, Uint32 format, void* pixels, int pitch) {
    ++reads;
    return SDL_RenderReadPixels(r, rect, format, pixels, pitch);
  };
  WebRTCStream stream(std::move(options));
  // The loop draws at 60 passes a second for `seconds`.
  auto drawFor = [&](int seconds) {
    for (int pass = 0; pass < 60 * seconds; ++pass) {
      stream.pumpWebRTCFrame(screen.renderer, screen.size, Orientation::Upright, screen.drawAgain);
      clock.now += std::chrono::microseconds(16'667);
    }
  };

  drawFor(1);  // not set up
  stream.startWebRTC();
  ASSERT_EQ(harness.peers.size(), 1u);
  const std::shared_ptr<FakeTrack> track = harness.peers[0]->track;
  drawFor(2);  // set up, nobody watching
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(screen.drawn, 0);
  EXPECT_TRUE(track->samples().empty());

  track->watching = true;
  drawFor(2);
  EXPECT_GE(reads, 58);
  EXPECT_LE(reads, 61);
  EXPECT_EQ(screen.drawn, reads);
  const std::vector<Sample> samples = track->samples();
  ASSERT_EQ(samples.size(), static_cast<size_t>(reads));
  EXPECT_EQ(samples[0].duration, std::chrono::nanoseconds(33'333'333));
  EXPECT_EQ(samples[0].size, (PixelSize{16, 8}));
  EXPECT_EQ(testing::pixelAt(samples[0].bytes, 16, 0, 0), testing::kRed);
  EXPECT_EQ(samples[0].bytes[3], 255) << "opaque";

  // The viewer left: back to no read-back at all.
  track->watching = false;
  const int readsWhileWatched = reads;
  drawFor(2);
  EXPECT_EQ(reads, readsWhileWatched);
}

}  // namespace
}  // namespace orvanta
