#include "webrtc/gst_peer_connection.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/private_network.h"
#include "webrtc/testing/frame_copy.h"
#include "webrtc/testing/gst_test_viewer.h"

namespace orvanta {
namespace {

using orvanta::testing::TestViewer;
using ::testing::HasSubstr;
using ::testing::Not;

// GStreamer keeps its plugin registry in $HOME unless told otherwise: the tests keep it next
// to the test binary. Runs before main, so before anything initialises GStreamer.
const bool kRegistryInBuildTree = [] {
  std::error_code error;
  std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) ::setenv("GST_REGISTRY", (binary.parent_path() / "gst-registry.bin").c_str(), 1);
  return true;
}();

constexpr std::chrono::nanoseconds kFrameDuration{33'333'333};
constexpr auto kEventWait = std::chrono::seconds(15);

// Counts the lines of `sdp` that start with `prefix`.
int countLines(const std::string& sdp, std::string_view prefix) {
  int count = 0;
  size_t start = 0;
  while (start < sdp.size()) {
    size_t end = sdp.find('\n', start);
    if (end == std::string::npos) end = sdp.size();
    if (std::string_view(sdp).substr(start, end - start).starts_with(prefix)) ++count;
    start = end + 1;
  }
  return count;
}

// The value of the first line of `sdp` that starts with `prefix`, without the prefix.
std::string lineValue(const std::string& sdp, std::string_view prefix) {
  size_t start = sdp.find(prefix);
  if (start == std::string::npos) return "";
  start += prefix.size();
  return sdp.substr(start, sdp.find_first_of("\r\n", start) - start);
}

// A connection made the way the stream makes it: create, track, add, offer, set the offer.
struct Stream {
  std::shared_ptr<GstPeerConnection> connection;
  std::shared_ptr<VideoTrack> track;
  SessionDescription offer;
  int width = 0;
  int height = 0;

  GstStreamStatus status() const { return connection->status(); }

  // The current local description's SDP; fails the test when there is none.
  std::string local() const {
    Result<SessionDescription> description = connection->localDescription();
    EXPECT_TRUE(description) << description.error().message;
    return description ? description->sdp : "";
  }

  Result<FrameWrite> write() const { return write({width, height}); }
  Result<FrameWrite> write(PixelSize size) const {
    std::vector<std::uint8_t> frame(static_cast<size_t>(size.width) * size.height * 4, 0x80);
    return testing::writeCopy(*track, frame, size, kFrameDuration);
  }
};

Stream startStream(int width = 64, int height = 48) {
  Stream stream;
  stream.width = width;
  stream.height = height;
  Result<std::shared_ptr<GstPeerConnection>> connection = createGstPeerConnection();
  if (!connection) {
    ADD_FAILURE() << "create: " << connection.error().message;
    return stream;
  }
  stream.connection = *connection;
  Result<std::shared_ptr<VideoTrack>> track =
      stream.connection->createTrack({.mimeType = "video/VP8", .trackId = "video"});
  EXPECT_TRUE(track) << "createTrack: " << track.error().message;
  if (!track) return stream;
  stream.track = *track;
  Status added = stream.connection->addTrack(stream.track);
  EXPECT_TRUE(added) << "addTrack: " << added.error().message;
  Result<SessionDescription> offer = stream.connection->createOffer();
  EXPECT_TRUE(offer) << "createOffer: " << offer.error().message;
  if (!offer) return stream;
  stream.offer = *offer;
  Status set = stream.connection->setLocalDescription(*offer);
  EXPECT_TRUE(set) << "setLocalDescription: " << set.error().message;
  return stream;
}

// A viewer's answer to `offerSdp`; fails the test when the viewer cannot make one.
std::string answerOf(TestViewer& viewer, const std::string& offerSdp) {
  Result<std::string> answer = viewer.answer(offerSdp);
  EXPECT_TRUE(answer) << answer.error().message;
  return answer ? *answer : "";
}

// Waits (bounded) until `done` holds; returns whether it did.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kEventWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(GstPeerConnectionTest, OffersOneSendOnlyVp8SectionWithCandidates) {
  Stream stream = startStream();
  ASSERT_TRUE(stream.connection);
  EXPECT_EQ(stream.offer.type, "offer");
  EXPECT_EQ(countLines(stream.offer.sdp, "m="), 1) << stream.offer.sdp;
  EXPECT_THAT(lineValue(stream.offer.sdp, "m="), ::testing::StartsWith("video ")) << stream.offer.sdp;
  EXPECT_THAT(stream.offer.sdp, HasSubstr("a=sendonly"));
  EXPECT_THAT(stream.offer.sdp, HasSubstr("a=rtpmap:96 VP8/90000"));
  EXPECT_THAT(stream.offer.sdp, HasSubstr("a=extmap:1 http://www.webrtc.org/experiments/rtp-hdrext/playout-delay"));
  EXPECT_EQ(countLines(stream.offer.sdp, "a=rtpmap:"), countLines(stream.offer.sdp, "a=rtpmap:96 "))
      << "only VP8 and nothing besides it: " << stream.offer.sdp;

  // The local description is the offer, gathered once: asked again it does not change.
  std::string local = stream.local();
  EXPECT_EQ(stream.local(), local);
  EXPECT_EQ(countLines(local, "m="), 1);
  EXPECT_EQ(lineValue(local, "a=ice-ufrag:"), lineValue(stream.offer.sdp, "a=ice-ufrag:"));
  EXPECT_EQ(lineValue(local, "a=fingerprint:"), lineValue(stream.offer.sdp, "a=fingerprint:"));
  if (testing::hasNonLoopbackAddress()) {
    EXPECT_GT(countLines(local, "a=candidate:"), 0) << local;
  }
  EXPECT_EQ(stream.status().viewer, ViewerState::kWaiting);
}

TEST(GstPeerConnectionTest, RefusesCallsOutOfOrderOrOutOfShape) {
  Result<std::shared_ptr<GstPeerConnection>> made = createGstPeerConnection();
  ASSERT_TRUE(made) << made.error().message;
  PeerConnection& connection = **made;
  EXPECT_FALSE(createGstPeerConnection({.bitrate = 0}));
  EXPECT_FALSE(connection.createOffer()) << "an offer without a track";
  EXPECT_FALSE(connection.localDescription());
  EXPECT_FALSE(connection.createTrack({.mimeType = "video/H264"}));

  Stream other = startStream();
  ASSERT_TRUE(other.track);
  EXPECT_FALSE(connection.addTrack(other.track)) << "a track of another connection";
  Result<std::shared_ptr<VideoTrack>> track = connection.createTrack({});
  ASSERT_TRUE(track) << track.error().message;
  ASSERT_TRUE(connection.addTrack(*track));
  EXPECT_FALSE(connection.addTrack(*track)) << "a second track";

  EXPECT_FALSE(connection.setLocalDescription({"offer-ish", "v=0\r\n"}));
  connection.close();
  EXPECT_FALSE(connection.createOffer());
  EXPECT_FALSE(connection.localDescription());
  EXPECT_FALSE(connection.setRemoteDescription({"answer", "v=0\r\n"}));
}

TEST(GstPeerConnectionTest, TakesOneAnswerAndRefusesASecond) {
  Stream stream = startStream();
  ASSERT_TRUE(stream.connection);
  const std::string offer = stream.local();
  TestViewer viewer;
  const std::string answer = answerOf(viewer, offer);

  Status first = stream.connection->setRemoteDescription({"answer", answer});
  ASSERT_TRUE(first) << first.error().message;
  Status second = stream.connection->setRemoteDescription({"answer", answer});
  ASSERT_FALSE(second);
  EXPECT_THAT(second.error().message, Not(::testing::IsEmpty()));

  // The refused answer changed nothing: the offer stands, and nothing was rebuilt.
  EXPECT_EQ(stream.local(), offer);
  EXPECT_EQ(stream.status().rebuilds, 0u);
}

// An answer the connection refuses, made from a correct one, and whether refusing it makes a
// new offer.
struct BadAnswer {
  const char* name;
  std::function<std::string(const std::string&)> spoil;
  bool renewsOffer;
};

// `answer` cut before its first media section.
std::string withoutMedia(const std::string& answer) { return answer.substr(0, answer.find("m=")); }

// `answer` with its media section twice.
std::string withMediaTwice(const std::string& answer) { return answer + answer.substr(answer.find("m=")); }

// `answer` with every `from` replaced by `to`.
std::string replaced(std::string answer, std::string_view from, std::string_view to) {
  for (size_t at = answer.find(from); at != std::string::npos; at = answer.find(from, at + to.size())) {
    answer.replace(at, from.size(), to);
  }
  return answer;
}

TEST(GstPeerConnectionTest, RefusedAnswerLeavesTheStreamReadyForACorrectOne) {
  const BadAnswer cases[] = {
      {"garbage", [](const std::string&) { return std::string("this is not a session description"); }, false},
      {"empty", [](const std::string&) { return std::string(); }, false},
      {"no media section", withoutMedia, false},
      {"two media sections", withMediaTwice, false},
      {"unknown codec", [](const std::string& a) { return replaced(a, "VP8/90000", "XYZ/90000"); }, false},
      {"video rejected", [](const std::string& a) { return replaced(a, "m=video 9 ", "m=video 0 "); }, false},
      // webrtcbin would take this one half-way, leaving the offer state and taking no other answer.
      {"offerer's DTLS role", [](const std::string& a) { return replaced(a, "a=setup:active", "a=setup:actpass"); },
       false},
  };
  for (const BadAnswer& bad : cases) {
    SCOPED_TRACE(bad.name);
    Stream stream = startStream();
    ASSERT_TRUE(stream.connection);
    const std::string firstOffer = stream.local();
    TestViewer first;
    Status refused = stream.connection->setRemoteDescription({"answer", bad.spoil(answerOf(first, firstOffer))});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message, Not(::testing::IsEmpty()));

    // Whether the offer stands or was made anew, an answer to the current one is taken.
    const std::string offer = stream.local();
    EXPECT_EQ(offer != firstOffer, bad.renewsOffer);
    EXPECT_EQ(countLines(offer, "m="), 1) << offer;
    TestViewer second;
    Status taken = stream.connection->setRemoteDescription({"answer", answerOf(second, offer)});
    EXPECT_TRUE(taken) << taken.error().message;
  }
}

TEST(GstPeerConnectionTest, TakesOnlyWholeFramesAndAFailedFillSendsNothing) {
  Stream stream = startStream(64, 48);
  ASSERT_TRUE(stream.track);
  EXPECT_FALSE(stream.track->repeatFrame(kFrameDuration)) << "nothing was pushed to repeat";
  std::vector<std::uint8_t> frame(64 * 48 * 4);
  EXPECT_TRUE(testing::writeCopy(*stream.track, frame, {64, 48}, kFrameDuration));
  for (size_t size : {size_t{0}, frame.size() - 1, frame.size() + 4, size_t{48 * 64 * 3}}) {
    std::vector<std::uint8_t> wrong(size);
    Result<FrameWrite> written = testing::writeCopy(*stream.track, wrong, {64, 48}, kFrameDuration);
    ASSERT_FALSE(written) << size;
    EXPECT_THAT(written.error().message, HasSubstr("64x48")) << size;
  }
  for (PixelSize unsupported : {PixelSize{0, 48}, PixelSize{64, -1}, PixelSize{16385, 1}}) {
    EXPECT_FALSE(testing::writeCopy(*stream.track, frame, unsupported, kFrameDuration)) << unsupported.width;
  }

  // A fill that fails sends nothing and gives its buffer back: more of them than the pool
  // holds, and the next frame still goes out.
  const std::uint64_t pushed = stream.status().framesPushed;
  for (int i = 0; i < 10; ++i) {
    Result<FrameWrite> written = stream.track->writeFrame({64, 48}, kFrameDuration, [](std::span<std::uint8_t>) -> Status {
      return fail("no picture");
    });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "no picture");
  }
  EXPECT_EQ(stream.status().framesPushed, pushed);
  EXPECT_TRUE(testing::writeCopy(*stream.track, frame, {64, 48}, kFrameDuration));
  EXPECT_EQ(stream.status().framesPushed, pushed + 1);
}

TEST(GstPeerConnectionTest, FramesWithoutViewerAreDroppedBeforeTheEncoder) {
  Stream stream = startStream(320, 240);
  ASSERT_TRUE(stream.track);
  constexpr int kFrames = 5000;
  std::uint64_t fills = 0;
  const auto fill = [&](std::span<std::uint8_t> frame) -> Status {
    ++fills;
    std::fill(frame.begin(), frame.end(), std::uint8_t{0x40});
    return {};
  };
  std::uint64_t unsent = 0;
  for (int i = 0; i < kFrames; ++i) {
    Result<FrameWrite> written = stream.track->writeFrame({320, 240}, kFrameDuration, fill);
    ASSERT_TRUE(written) << i;
    if (*written == FrameWrite::kNoFreeBuffer) ++unsent;
  }
  GstStreamStatus status = stream.status();
  EXPECT_EQ(status.framesPushed + status.framesDropped, static_cast<std::uint64_t>(kFrames));
  EXPECT_EQ(unsent, status.framesDropped) << "a frame without a buffer is told as unsent";
  EXPECT_EQ(fills, status.framesPushed) << "a dropped frame is never written";
  EXPECT_GT(status.framesPushed, 0u);
  EXPECT_LE(status.mostQueuedFrames, 2u) << "the source's queue must not grow";
  EXPECT_EQ(status.framesEncoded, 0u);
}

// The tests below connect two webrtcbins on this machine, which needs an address besides
// loopback; a machine without one gets a private network for the test.
class GstPeerConnectionViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::hasNonLoopbackAddress()) return;
    std::string entered = testing::enterPrivateNetwork();
    if (!entered.empty()) GTEST_SKIP() << "no network address besides loopback: " << entered;
  }
};

TEST_F(GstPeerConnectionViewerTest, StreamsFramesAtTheSizeTheyAreWrittenAtToAVerifiedViewer) {
  Stream stream = startStream(1280, 720);
  ASSERT_TRUE(stream.connection);
  EXPECT_FALSE(stream.track->viewerWatching());
  TestViewer viewer;
  ASSERT_TRUE(stream.connection->setRemoteDescription({"answer", answerOf(viewer, stream.local())}));
  ASSERT_TRUE(eventually([&] { return stream.status().viewer == ViewerState::kStreaming; }));
  EXPECT_TRUE(stream.track->viewerWatching());
  ASSERT_TRUE(eventually([&] {
    EXPECT_TRUE(stream.write());
    return viewer.framesDecoded() > 0;
  }));
  EXPECT_GT(stream.status().framesEncoded, 0u);
  EXPECT_EQ(viewer.decodedSize().width, 1280);
  EXPECT_EQ(viewer.decodedSize().height, 720);
  // The new viewer's key frame was asked for.
  EXPECT_TRUE(stream.track->takeKeyFrameRequest());

  // The frame written last goes out again without a fill, and the viewer decodes it.
  const std::uint64_t decoded = viewer.framesDecoded();
  ASSERT_TRUE(eventually([&] {
    Result<FrameWrite> repeated = stream.track->repeatFrame(kFrameDuration);
    EXPECT_TRUE(repeated) << repeated.error().message;
    return viewer.framesDecoded() > decoded + 2;
  }));

  // A panel turned at run time: the frames turn portrait, and so does the picture decoded.
  ASSERT_TRUE(eventually([&] {
    EXPECT_TRUE(stream.write({720, 1280}));
    return viewer.decodedSize().width == 720 && viewer.decodedSize().height == 1280;
  }));
}

TEST_F(GstPeerConnectionViewerTest, ViewerWithAForgedFingerprintIsRefusedAndATrueOneGetsARenewedOffer) {
  Stream stream = startStream();
  ASSERT_TRUE(stream.connection);
  std::mutex mutex;
  std::vector<ViewerState> told;
  stream.connection->setViewerListener([&](ViewerState state) {
    std::lock_guard lock(mutex);
    told.push_back(state);
  });
  TestViewer viewer;
  const std::string firstOffer = stream.local();
  std::string answer = answerOf(viewer, firstOffer);
  // Same hash function and form, other digits: what a man in the middle would put in.
  const std::string fingerprint = lineValue(answer, "a=fingerprint:");
  const size_t digest = fingerprint.find(' ');
  ASSERT_NE(digest, std::string::npos) << answer;
  std::string forged = fingerprint;
  for (size_t i = digest + 1; i < forged.size(); ++i) {
    if (forged[i] != ':') forged[i] = forged[i] == '0' ? '1' : '0';
  }
  answer.replace(answer.find(fingerprint), fingerprint.size(), forged);
  ASSERT_TRUE(stream.connection->setRemoteDescription({"answer", answer}));

  ASSERT_TRUE(eventually([&] {
    (void)stream.write();
    return stream.status().viewer == ViewerState::kRefused;
  }));
  EXPECT_EQ(stream.status().refusedViewers, 1u);
  EXPECT_EQ(stream.status().framesEncoded, 0u);
  EXPECT_EQ(viewer.framesDecoded(), 0u);
  EXPECT_FALSE(stream.connection->setRemoteDescription({"answer", answerOf(viewer, firstOffer)}))
      << "the spent offer takes no other answer";

  // A fresh offer waits for a viewer whose answer matches its certificate.
  ASSERT_TRUE(stream.connection->renewOffer());
  EXPECT_EQ(stream.status().rebuilds, 1u);
  EXPECT_EQ(stream.status().viewer, ViewerState::kWaiting);
  const std::string renewed = stream.local();
  EXPECT_NE(lineValue(renewed, "a=ice-ufrag:"), lineValue(firstOffer, "a=ice-ufrag:"));
  TestViewer trueViewer;
  ASSERT_TRUE(stream.connection->setRemoteDescription({"answer", answerOf(trueViewer, renewed)}));
  ASSERT_TRUE(eventually([&] {
    EXPECT_TRUE(stream.write());
    return trueViewer.framesDecoded() > 0;
  }));
  EXPECT_EQ(viewer.framesDecoded(), 0u);
  EXPECT_EQ(stream.status().viewer, ViewerState::kStreaming);
  std::lock_guard lock(mutex);
  EXPECT_THAT(told, ::testing::ElementsAre(ViewerState::kRefused, ViewerState::kWaiting, ViewerState::kStreaming));
}

// `answer` with a title line ("i=") opening its media section, its connection line left out and
// its fingerprint moved right after the title.
std::string withMediaTitle(std::string answer) {
  const std::string fingerprint = "a=fingerprint:" + lineValue(answer, "a=fingerprint:") + "\r\n";
  answer.erase(answer.find(fingerprint), fingerprint.size());
  const size_t media = answer.find("m=");
  if (const size_t connection = answer.find("c=", media); connection != std::string::npos) {
    answer.erase(connection, answer.find('\n', connection) + 1 - connection);
  }
  answer.insert(answer.find('\n', media) + 1, "i=screen\r\n" + fingerprint);
  return answer;
}

TEST_F(GstPeerConnectionViewerTest, ViewerIsVerifiedAgainstItsAnswerAsSent) {
  // GStreamer writes a media title back without its line break, so the fingerprint after it
  // was lost when the answer was read back from webrtcbin.
  Stream stream = startStream();
  ASSERT_TRUE(stream.connection);
  TestViewer viewer;
  const std::string answer = withMediaTitle(answerOf(viewer, stream.local()));
  ASSERT_EQ(lineValue(answer, "i="), "screen") << answer;
  ASSERT_TRUE(stream.connection->setRemoteDescription({"answer", answer}));
  ASSERT_TRUE(eventually([&] {
    EXPECT_TRUE(stream.write());
    return viewer.framesDecoded() > 0;
  })) << answer;
  EXPECT_EQ(stream.status().refusedViewers, 0u);
}

TEST_F(GstPeerConnectionViewerTest, ViewerSayingGoodbyeStopsTheEncoding) {
  Stream stream = startStream();
  ASSERT_TRUE(stream.connection);
  TestViewer viewer;
  ASSERT_TRUE(stream.connection->setRemoteDescription({"answer", answerOf(viewer, stream.local())}));
  ASSERT_TRUE(eventually([&] {
    EXPECT_TRUE(stream.write());
    return viewer.framesDecoded() > 0;
  }));
  viewer.sayGoodbye();
  ASSERT_TRUE(eventually([&] {
    EXPECT_TRUE(stream.write());
    return stream.status().viewer == ViewerState::kGone;
  }));
  // Nothing reaches the encoder any more, but for a frame that was past the valve already.
  const std::uint64_t encoded = stream.status().framesEncoded;
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(stream.write());
  EXPECT_LE(stream.status().framesEncoded, encoded + 1);
}

}  // namespace
}  // namespace orvanta
