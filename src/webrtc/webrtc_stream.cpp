#include "webrtc/webrtc_stream.h"

#include <utility>

#include "base/log.h"

namespace orvanta {
namespace {

// A read-back may come this much early, so that a loop drawing at twice the rate, with a little
// jitter, still gets every second frame read.
constexpr std::chrono::milliseconds kPaceSlack{4};

// Adds a video track to `peer` and sets the offer that carries it as the local description;
// the error names the step that failed.
Result<std::shared_ptr<VideoTrack>> offerTrack(PeerConnection& peer) {
  auto track = peer.createTrack(VideoTrackOptions{});
  if (!track) return fail(track.error().wrap("Track"));
  if (auto added = peer.addTrack(*track); !added) return fail(added.error().wrap("AddTrack"));
  auto offer = peer.createOffer();
  if (!offer) return fail(offer.error().wrap("CreateOffer"));
  if (auto set = peer.setLocalDescription(*offer); !set) return fail(set.error().wrap("SetLocalDescription"));
  return track;
}

}  // namespace

WebRTCStream::WebRTCStream(WebRTCStreamOptions options)
    : options_(std::move(options)), capture_(options_.renderTargets, options_.readPixels) {}

void WebRTCStream::startWebRTC() {
  std::lock_guard setup(setupMu_);
  {
    std::lock_guard lock(webrtcMu_);
    if (webrtcServer_) return;
  }

  // "WebRTC aktivieren (SIGUSR2): " starts every failure line of the switch-on, a fixed text;
  // the live view is switched on by the enable_webrtc command, no signal is involved.
  auto created = options_.createPeerConnection();
  if (!created) {
    logf("WebRTC aktivieren (SIGUSR2): PeerConnection: {}", created.error());
    return;
  }
  std::shared_ptr<PeerConnection> peer = std::move(*created);
  auto track = offerTrack(*peer);
  if (!track) {
    peer->close();
    logf("WebRTC aktivieren (SIGUSR2): {}", track.error());
    return;
  }

  // Without a server no viewer can come: nothing is kept, so a later request starts afresh.
  auto server = options_.startServer(peer, options_.port);
  if (!server) {
    peer->close();
    logf("WebRTC HTTP: {}", server.error());
    return;
  }
  {
    std::lock_guard lock(webrtcMu_);
    webrtcPeerConnection_ = peer;
    webrtcTrack_ = *track;
    webrtcServer_ = std::move(*server);
  }
  logf("WebRTC aktiviert, Signaling: http://0.0.0.0:{}/sdp (GET=Offer, POST=Answer)", options_.port);
}

void WebRTCStream::pumpWebRTCFrame(SDL_Renderer* renderer, PixelSize screen, Orientation orientation,
                                   std::uint64_t generation, ScreenContents contents,
                                   const std::function<void()>& drawAgain) {
  std::shared_ptr<VideoTrack> track;
  {
    std::lock_guard lock(webrtcMu_);
    track = webrtcTrack_;
  }
  if (!track || !track->viewerWatching()) {
    viewerWatched_ = false;
    return;
  }
  // A viewer's PLI or FIR, or a new viewer: the next frame pushed is the key frame it waits for.
  const bool newViewer = !viewerWatched_;
  viewerWatched_ = true;
  if (track->takeKeyFrameRequest() || newViewer) keyFramePending_ = true;
  const auto now = options_.now();
  if (heldGeneration_ != generation) {
    if (sendNewFrame(*track, ScreenFrame{renderer, screen, orientation, drawAgain, contents}, now)) {
      heldGeneration_ = generation;
      keyFramePending_ = false;
      nextRepeat_ = now + kHeldFrameRepeat;
    }
    return;
  }
  repeatHeldFrame(*track, now);
}

bool WebRTCStream::sendNewFrame(VideoTrack& track, const ScreenFrame& frame, std::chrono::steady_clock::time_point now) {
  if (now + kPaceSlack < nextReadBack_) return false;
  const PixelSize size = FrameCapture::encodedSize(frame);
  // Read back straight into the track's buffer; none is read while the encoder holds them all,
  // and the next pass tries again.
  const Result<FrameWrite> written = track.writeFrame(
      size, kSampleDuration, [&](std::span<std::uint8_t> out) { return capture_.capture(frame, size, out); });
  if (written && *written == FrameWrite::kNoFreeBuffer) return false;
  // Due a thirtieth after the last one was due, unless the loop fell behind by more than that.
  nextReadBack_ = now - nextReadBack_ < kSampleDuration ? nextReadBack_ + kSampleDuration : now + kSampleDuration;
  return written.has_value();
}

void WebRTCStream::repeatHeldFrame(VideoTrack& track, std::chrono::steady_clock::time_point now) {
  if (!keyFramePending_ && now < nextRepeat_) return;
  const Result<FrameWrite> written = track.repeatFrame(kSampleDuration);
  if (!written) {
    // The track holds nothing to repeat: the frame is read anew at the next pass.
    heldGeneration_.reset();
    return;
  }
  if (*written != FrameWrite::kPushed) return;  // tried again at the next pass
  keyFramePending_ = false;
  nextRepeat_ = now + kHeldFrameRepeat;
}

}  // namespace orvanta
