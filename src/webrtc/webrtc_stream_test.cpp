#include "webrtc/webrtc_stream.h"

#include <atomic>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The step of the set-up that a fake connection lets fail.
enum class FailAt { Nothing, Track, AddTrack, CreateOffer, SetLocalDescription };

struct Sample {
  std::vector<std::uint8_t> bytes;
  std::chrono::nanoseconds duration{};
};

class FakeTrack : public VideoTrack {
 public:
  Status writeSample(std::span<const std::uint8_t> frame, std::chrono::nanoseconds duration) override {
    std::lock_guard lock(mu_);
    samples_.push_back({{frame.begin(), frame.end()}, duration});
    return {};
  }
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
    stream.startWebRTC(64, 48);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr(c.line));
    EXPECT_THAT(log, Not(HasSubstr("WebRTC aktiviert")));
    EXPECT_FALSE(stream.active());
    ASSERT_EQ(harness.peers.size(), 1u);
    EXPECT_TRUE(harness.peers[0]->closed);
    EXPECT_TRUE(harness.serverPorts.empty());

    // Nothing was stored, so the next request starts from the beginning.
    stream.startWebRTC(64, 48);
    EXPECT_EQ(harness.peers.size(), 2u) << c.line;
  }

  Harness harness;
  harness.peerFails = true;
  WebRTCStream stream(harness.options());
  ::testing::internal::CaptureStderr();
  stream.startWebRTC(64, 48);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("WebRTC aktivieren (SIGUSR2): PeerConnection: no webrtcbin\n"));
  EXPECT_FALSE(stream.active());
}

TEST(WebRTCStreamStart, ActivatesOnceAndLogsTheSignallingAddress) {
  Harness harness;
  WebRTCStream stream(harness.options());
  ::testing::internal::CaptureStderr();
  stream.startWebRTC(64, 48);
  stream.startWebRTC(64, 48);  // already active: nothing happens, nothing is logged
  std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(stream.active());
  ASSERT_EQ(harness.peers.size(), 1u);
  EXPECT_EQ(harness.peers[0]->trackOptions.width, 64);
  EXPECT_EQ(harness.peers[0]->trackOptions.height, 48);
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
  for (int i = 0; i < 8; ++i) requests.emplace_back([&] { stream.startWebRTC(64, 48); });
  for (auto& t : requests) t.join();
  EXPECT_EQ(harness.peers.size(), 1u);
  EXPECT_EQ(harness.serverPorts.size(), 1u);
}

TEST(WebRTCStreamStart, AServerThatCannotListenLeavesTheStreamToALaterRequest) {
  Harness harness;
  harness.serverStart = fail("listen tcp 0.0.0.0:8080: bind: address already in use");
  WebRTCStream stream(harness.options());
  ::testing::internal::CaptureStderr();
  stream.startWebRTC(64, 48);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("WebRTC HTTP: listen tcp 0.0.0.0:8080: bind: address already in use\n"));
  EXPECT_THAT(log, Not(HasSubstr("WebRTC aktiviert")));
  EXPECT_FALSE(stream.active());
  ASSERT_EQ(harness.peers.size(), 1u);
  EXPECT_TRUE(harness.peers[0]->closed);

  // The port is free again: the next request sets the stream up anew.
  harness.serverStart = {};
  ::testing::internal::CaptureStderr();
  stream.startWebRTC(64, 48);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("WebRTC aktiviert, Signaling"));
  EXPECT_TRUE(stream.active());
  ASSERT_EQ(harness.peers.size(), 2u);
  EXPECT_FALSE(harness.peers[1]->closed);
  EXPECT_EQ(harness.serverPorts, (std::vector<int>{8080, 8080}));
}

// A software renderer on a surface of the given size, cleared to one colour.
struct SoftwareTarget {
  SoftwareTarget(int w, int h, SDL_Color colour) {
    surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA8888);
    renderer = SDL_CreateSoftwareRenderer(surface);
    SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, 255);
    SDL_RenderClear(renderer);
  }
  ~SoftwareTarget() {
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  SDL_Surface* surface;
  SDL_Renderer* renderer;
};

TEST(WebRTCStreamPump, WritesOneRgbaSamplePerFrameOnlyWhileActiveAndAtTheStartUpSize) {
  Harness harness;
  WebRTCStream stream(harness.options());
  SoftwareTarget target(8, 4, {200, 10, 30, 255});

  stream.pumpWebRTCFrame(target.renderer, 8);  // inactive: nothing to write to
  stream.startWebRTC(8, 4);
  ASSERT_EQ(harness.peers.size(), 1u);
  auto track = harness.peers[0]->track;

  stream.pumpWebRTCFrame(target.renderer, 8);
  stream.pumpWebRTCFrame(target.renderer, 8);
  auto samples = track->samples();
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].duration, std::chrono::nanoseconds(33'333'333));
  ASSERT_EQ(samples[0].bytes.size(), 8u * 4u * 4u);
  for (size_t i = 0; i < samples[0].bytes.size(); i += 4) {
    ASSERT_EQ(samples[0].bytes[i], 200);  // red, green, blue, alpha in memory order
    ASSERT_EQ(samples[0].bytes[i + 1], 10);
    ASSERT_EQ(samples[0].bytes[i + 2], 30);
    ASSERT_EQ(samples[0].bytes[i + 3], 255);
  }

  // A target of another size is never read into the buffer.
  SoftwareTarget larger(16, 4, {0, 0, 0, 255});
  stream.pumpWebRTCFrame(larger.renderer, 16);
  SoftwareTarget taller(8, 5, {0, 0, 0, 255});
  stream.pumpWebRTCFrame(taller.renderer, 8);
  EXPECT_EQ(track->samples().size(), 2u);
}

}  // namespace
}  // namespace orvanta
