#include "webrtc/webrtc_stream.h"

#include <utility>

#include "base/log.h"

namespace orvanta {

WebRTCStream::WebRTCStream(WebRTCStreamOptions options) : options_(std::move(options)) {}

bool WebRTCStream::active() const {
  std::lock_guard lock(webrtcMu_);
  return webrtcActive_;
}

void WebRTCStream::startWebRTC(int width, int height) {
  std::lock_guard setup(setupMu_);
  {
    std::lock_guard lock(webrtcMu_);
    if (webrtcActive_) return;
  }

  auto created = options_.createPeerConnection();
  if (!created) {
    logf("WebRTC aktivieren (SIGUSR2): PeerConnection: {}", created.error());
    return;
  }
  std::shared_ptr<PeerConnection> peer = std::move(*created);

  VideoTrackOptions trackOptions;
  trackOptions.width = width;
  trackOptions.height = height;
  auto track = peer->createTrack(trackOptions);
  if (!track) {
    peer->close();
    logf("WebRTC aktivieren (SIGUSR2): Track: {}", track.error());
    return;
  }
  if (auto added = peer->addTrack(*track); !added) {
    peer->close();
    logf("WebRTC aktivieren (SIGUSR2): AddTrack: {}", added.error());
    return;
  }
  auto offer = peer->createOffer();
  if (!offer) {
    peer->close();
    logf("WebRTC aktivieren (SIGUSR2): CreateOffer: {}", offer.error());
    return;
  }
  if (auto set = peer->setLocalDescription(*offer); !set) {
    peer->close();
    logf("WebRTC aktivieren (SIGUSR2): SetLocalDescription: {}", set.error());
    return;
  }

  auto frameBuffer = std::make_shared<std::vector<std::uint8_t>>(
      static_cast<size_t>(width) * static_cast<size_t>(height) * 4, std::uint8_t{0});
  // Without a server no viewer can come: nothing is kept, so a later request starts afresh.
  auto server = options_.startServer(peer, options_.port);
  if (!server) {
    peer->close();
    logf("WebRTC HTTP: {}", server.error());
    return;
  }
  {
    std::lock_guard lock(webrtcMu_);
    webrtcActive_ = true;
    webrtcPeerConnection_ = peer;
    webrtcTrack_ = *track;
    webrtcFrameBuffer_ = frameBuffer;
    webrtcServer_ = std::move(*server);
    frameWidth_ = width;
    frameHeight_ = height;
  }
  logf("WebRTC aktiviert, Signaling: http://0.0.0.0:{}/sdp (GET=Offer, POST=Answer)", options_.port);
}

void WebRTCStream::pumpWebRTCFrame(SDL_Renderer* renderer, int width) {
  std::shared_ptr<VideoTrack> track;
  std::vector<std::uint8_t>* buffer = nullptr;
  int frameWidth = 0;
  int frameHeight = 0;
  {
    std::lock_guard lock(webrtcMu_);
    track = webrtcTrack_;
    buffer = webrtcFrameBuffer_.get();
    frameWidth = frameWidth_;
    frameHeight = frameHeight_;
  }
  if (!track || buffer == nullptr || buffer->empty()) return;

  // The buffer holds exactly one frame of the start-up size; any other target is not read.
  int targetWidth = 0;
  int targetHeight = 0;
  if (SDL_GetRendererOutputSize(renderer, &targetWidth, &targetHeight) != 0) return;
  if (targetWidth != frameWidth || targetHeight != frameHeight || width != frameWidth) return;
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, buffer->data(), width * 4) != 0) return;
  (void)track->writeSample(*buffer, kSampleDuration);
}

}  // namespace orvanta
