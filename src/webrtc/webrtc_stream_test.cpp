/*
 * Drives WebRTCStream through its two entry points, startWebRTC and pumpWebRTCFrame, with its
 * connection, signalling server, clock and pixel reader replaced through WebRTCStreamOptions.
 * Harness supplies the fake connection and server start, and keeps each FakePeer, whose FakeTrack
 * records the samples that the stream pushes. The set-up tests choose a failing step, then check
 * the log, the closed connection and what a second request does. The pump tests move a clock by
 * hand, one loop pass at a time, and compare the count of read-backs with the samples recorded,
 * which shows whether a frame was read anew or repeated.
 */
#include "webrtc/webrtc_stream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <optional>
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

// One frame as the track received it. The tests tell a fresh read-back from a repeat by
// `repeated`, since the bytes of both can be equal.
struct Sample {
  std::vector<std::uint8_t> bytes;
  PixelSize size;
  std::chrono::nanoseconds duration{};
  bool repeated = false;  // the held frame sent again
};

class FakeTrack : public VideoTrack {
 public:
  Result<FrameWrite> writeFrame(PixelSize size, std::chrono::nanoseconds duration, const FrameFill& fill) override {
    // Answers before calling `fill`, so a track without a buffer costs no read-back and the
    // fixture's read counter stays put.
    if (noFreeBuffer) return FrameWrite::kNoFreeBuffer;
    // Four bytes per pixel with no padding between rows: a 16 by 8 frame takes 512 bytes.
    std::vector<std::uint8_t> frame(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4);
    // A failed fill records nothing and leaves the earlier held frame in place.
    if (Status filled = fill(frame); !filled) return fail(filled.error());
    std::lock_guard lock(mu_);
    samples_.push_back({std::move(frame), size, duration});
    // Keeps a copy of its own, which repeatFrame sends again; a later write replaces it.
    held_ = samples_.back();
    return FrameWrite::kPushed;
  }
  Result<FrameWrite> repeatFrame(std::chrono::nanoseconds duration) override {
    std::lock_guard lock(mu_);
    // Before the first successful write there is nothing to repeat. The stream takes this error as
    // a sign to forget its held generation and read the frame anew.
    if (!held_) return fail("no frame to repeat");
    samples_.push_back({held_->bytes, held_->size, duration, true});
    return FrameWrite::kPushed;
  }
  // Asking also clears the request, so one request is reported to one pass only. The stream has to
  // remember it itself until a push succeeds.
  bool takeKeyFrameRequest() override { return keyFrameAsked.exchange(false); }
  bool viewerWatching() const override { return watching; }
  std::atomic<bool> watching = false;
  std::atomic<bool> keyFrameAsked = false;
  std::atomic<bool> noFreeBuffer = false;
  // Returns a copy made under the lock: a vector fetched earlier does not grow with later passes,
  // so tests fetch it again after each step.
  std::vector<Sample> samples() {
    std::lock_guard lock(mu_);
    return samples_;
  }

 private:
  std::mutex mu_;
  std::vector<Sample> samples_;
  std::optional<Sample> held_;
};

// A connection that fails at the one step given to it and succeeds at the others. It keeps the
// track options, the track and whether it was closed, for the tests to look at.
class FakePeer : public PeerConnection {
 public:
  explicit FakePeer(FailAt failAt) : failAt_(failAt) {}
  Result<std::shared_ptr<VideoTrack>> createTrack(const VideoTrackOptions& options) override {
    if (failAt_ == FailAt::Track) return fail("no encoder");
    trackOptions = options;
    // Shared with the stream, so a test can switch `watching` or `noFreeBuffer` on the very track
    // that the stream pumps into. Stays null when the track step is the one that fails.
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
  // Guards `peers` and `serverPorts` while set-ups may run on several threads; tests read both
  // without it once those calls have returned or their threads are joined.
  std::mutex mu;
  std::vector<std::shared_ptr<FakePeer>> peers;
  std::vector<int> serverPorts;

  // The callbacks hold a pointer to this harness, so it must stay in place and outlive the stream.
  // They read `failAt`, `peerFails` and `serverStart` when called, so a change made between two
  // requests applies to the second.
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
      // Noted before the outcome is decided, so a start that fails is counted too.
      serverPorts.push_back(port);
      if (!serverStart) return fail(serverStart.error());
      // Any non-null pointer will do as the server: the stream only holds it, and takes its
      // presence as the sign that it is already set up.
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
    // The server is started only after the offer is set as the local description, so none of these
    // failures gets that far.
    EXPECT_TRUE(harness.serverPorts.empty());

    // Nothing was stored, so the next request starts from the beginning.
    stream.startWebRTC();
    EXPECT_EQ(harness.peers.size(), 2u) << c.line;
  }

  // Here the factory itself fails, so there is no connection to close and the log line names no
  // later step.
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

// All eight requests can arrive while the first is still inside the factory's 20 ms sleep. They
// wait for the set-up lock and then find the server stored, so they return without building
// anything.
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
  // Two entries: the refused start and the one that succeeded.
  EXPECT_EQ(harness.serverPorts, (std::vector<int>{8080, 8080}));
}

// A stream whose track reads back from a small software screen, at 60 loop passes a second on
// a hand-moved clock, with a read-back counter.
class WebRTCStreamPump : public ::testing::Test {
 protected:
  void SetUp() override {
    WebRTCStreamOptions options = harness_.options();
    options.now = [this] { return now_; };
    options.readPixels = [this](SDL_Renderer* r, const SDL_Rect* rect, Uint32 format, void* pixels, int pitch) {
      ++reads_;
      return SDL_RenderReadPixels(r, rect, format, pixels, pitch);
    };
    // Built here rather than at its declaration because the options must first be given the
    // fixture's clock and counting reader.
    stream_ = std::make_unique<WebRTCStream>(std::move(options));
  }

  // Sets the stream up and lets a viewer watch.
  std::shared_ptr<FakeTrack> watched() {
    stream_->startWebRTC();
    EXPECT_EQ(harness_.peers.size(), 1u);
    std::shared_ptr<FakeTrack> track = harness_.peers.at(0)->track;
    track->watching = true;
    return track;
  }

  // One pass of the loop with a frame of `generation`; the clock moves on by a sixtieth.
  void pass(std::uint64_t generation) {
    stream_->pumpWebRTCFrame(screen_.renderer, screen_.size, Orientation::Upright, generation,
                             ScreenContents::kThisFrame, screen_.drawAgain);
    // Two steps make 33.334 ms, just over the 33.333333 ms between read-backs, so with changing
    // frames every second pass is due. A single step is not: 16.667 ms plus the 4 ms of slack is
    // still too early.
    now_ += std::chrono::microseconds(16'667);
  }
  // `seconds` of passes, each with a new generation when `changing`.
  enum class Frames { kChanging, kStill };
  void passFor(double seconds, Frames frames) {
    // Counts up before the pass, so `generation_` is left at the frame shown last and a following
    // still run goes on with that same frame.
    for (int i = 0; i < static_cast<int>(60 * seconds); ++i) pass(frames == Frames::kChanging ? ++generation_ : generation_);
  }

  static std::size_t repeats(const std::vector<Sample>& samples) {
    return static_cast<std::size_t>(std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.repeated; }));
  }

  // Members are destroyed in reverse order, so `stream_`, declared last, goes before the harness
  // and the screen it uses.
  SoftwareScreen screen_{{16, 8}};  // outlives the stream's textures
  Harness harness_;
  // Far past the clock's epoch, where the stream's read-back time starts, so the first watched
  // frame is due at once.
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  int reads_ = 0;
  std::uint64_t generation_ = 1;
  std::unique_ptr<WebRTCStream> stream_;
};

TEST_F(WebRTCStreamPump, ReadsBackNothingWithoutAWatchingViewerAndAtMost30ChangedFramesASecondWithOne) {
  passFor(1, Frames::kChanging);  // not set up
  stream_->startWebRTC();
  ASSERT_EQ(harness_.peers.size(), 1u);
  const std::shared_ptr<FakeTrack> track = harness_.peers[0]->track;
  passFor(2, Frames::kChanging);  // set up, nobody watching
  EXPECT_EQ(reads_, 0);
  EXPECT_EQ(screen_.drawn, 0);
  EXPECT_TRUE(track->samples().empty());

  track->watching = true;
  passFor(2, Frames::kChanging);
  // 120 passes with every second one due give 60 read-backs; the bounds leave a little room around
  // that.
  EXPECT_GE(reads_, 58);
  EXPECT_LE(reads_, 61);
  EXPECT_EQ(screen_.drawn, reads_);
  const std::vector<Sample> samples = track->samples();
  ASSERT_EQ(samples.size(), static_cast<size_t>(reads_));
  EXPECT_EQ(repeats(samples), 0u);
  EXPECT_EQ(samples[0].duration, std::chrono::nanoseconds(33'333'333));
  EXPECT_EQ(samples[0].size, (PixelSize{16, 8}));
  EXPECT_EQ(testing::pixelAt(samples[0].bytes, 16, 0, 0), testing::kRed);
  EXPECT_EQ(samples[0].bytes[3], 255) << "opaque";

  // The viewer left: back to no read-back at all.
  track->watching = false;
  const int readsWhileWatched = reads_;
  passFor(2, Frames::kChanging);
  EXPECT_EQ(reads_, readsWhileWatched);
}

TEST_F(WebRTCStreamPump, AStillFrameIsReadOnceThenHeldAndSentAgainOnceASecond) {
  const std::shared_ptr<FakeTrack> track = watched();
  passFor(10, Frames::kStill);
  EXPECT_EQ(reads_, 1);
  EXPECT_EQ(screen_.drawn, 1);
  const std::vector<Sample> samples = track->samples();
  ASSERT_FALSE(samples.empty());
  EXPECT_FALSE(samples[0].repeated);
  // The frame is pushed at pass 0 and repeated at passes 60, 120 and so on up to 540, which makes
  // nine repeats in 600 passes.
  EXPECT_GE(repeats(samples), 8u);
  EXPECT_LE(repeats(samples), 11u);
  for (const Sample& sample : samples) EXPECT_EQ(sample.bytes, samples[0].bytes) << "the held pixels";

  // A change is read at once, and held in its turn.
  passFor(0.5, Frames::kChanging);
  const int readsWhileChanging = reads_;
  // Thirty changing passes give about fifteen read-backs on top of the first one; the bound allows
  // for one fewer.
  EXPECT_GE(readsWhileChanging, 1 + 14);
  passFor(5, Frames::kStill);
  // The last of the thirty changes falls between two read-backs and is not sent in its own pass.
  // The first still pass finds its generation not yet held and reads it.
  EXPECT_EQ(reads_, readsWhileChanging + 1) << "the last change, once";
}

TEST_F(WebRTCStreamPump, AKeyFrameRequestOrANewViewerSendsTheHeldFrameAtOnceWithoutARead) {
  const std::shared_ptr<FakeTrack> track = watched();
  pass(generation_);
  pass(generation_);
  ASSERT_EQ(track->samples().size(), 1u);

  track->keyFrameAsked = true;  // a viewer's PLI
  pass(generation_);
  ASSERT_EQ(track->samples().size(), 2u);
  EXPECT_TRUE(track->samples().back().repeated);
  pass(generation_);
  EXPECT_EQ(track->samples().size(), 2u) << "one key frame per request";

  track->watching = false;
  // This pass is needed: the stream notices a new viewer only by comparing with the pass before,
  // so it must first see that nobody watches.
  pass(generation_);
  track->watching = true;  // the next viewer
  pass(generation_);
  ASSERT_EQ(track->samples().size(), 3u);
  EXPECT_TRUE(track->samples().back().repeated);
  EXPECT_EQ(reads_, 1);
}

TEST_F(WebRTCStreamPump, AFrameTheTrackHadNoBufferForIsReadAgainAtTheNextPass) {
  const std::shared_ptr<FakeTrack> track = watched();
  pass(generation_);
  ASSERT_EQ(reads_, 1);

  // The last change of a fade comes while the encoder holds every buffer.
  track->noFreeBuffer = true;
  // Comes 16.667 ms after the first read-back, too soon for another. The next pass is due and asks
  // the track, which has no buffer; the read-back time is not moved on, so the pass after that may
  // try at once.
  pass(++generation_);
  pass(generation_);
  EXPECT_EQ(track->samples().size(), 1u);
  track->noFreeBuffer = false;
  pass(generation_);
  const std::vector<Sample> samples = track->samples();
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_FALSE(samples[1].repeated) << "read anew, not the old pixels again";
  EXPECT_EQ(reads_, 2);

  // Held from now on: the repeats carry it.
  passFor(3, Frames::kStill);
  EXPECT_EQ(reads_, 2);
  EXPECT_GE(repeats(track->samples()), 2u);
}

}  // namespace
}  // namespace orvanta
