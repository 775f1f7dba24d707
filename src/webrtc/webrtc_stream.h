#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <SDL2/SDL.h>

#include "base/error.h"
#include "webrtc/peer_connection.h"

namespace orvanta {

/// The fixed signalling port of the screen stream.
inline constexpr int kSignallingPort = 8080;

/// Duration claimed by every sample: one thirtieth of a second.
inline constexpr std::chrono::nanoseconds kSampleDuration{33'333'333};

/// Starts the signalling server for a peer connection on a port. The result keeps the server
/// serving for as long as it is held; the error tells why it could not listen.
using SignallingServerStarter =
    std::function<Result<std::shared_ptr<void>>(std::shared_ptr<PeerConnection> peer, int port)>;

/// What a screen stream is built from; the process-wide stream binds the real ones.
struct WebRTCStreamOptions {
  PeerConnectionFactory createPeerConnection;
  SignallingServerStarter startServer;
  int port = kSignallingPort;
};

/// The screen stream: set up once on request, then fed with every drawn image frame.
class WebRTCStream {
 public:
  explicit WebRTCStream(WebRTCStreamOptions options);

  /// Sets up the stream for a screen of `width` × `height` and starts its signalling server
  /// (once per process; later calls do nothing). Failures, a port that cannot be listened on
  /// among them, are logged and leave the stream inactive, so a later call tries again.
  void startWebRTC(int width, int height);

  /// Reads the finished frame back from `renderer` and writes it to the track as one sample.
  /// Does nothing while inactive or when the render target is not the start-up screen size.
  /// Render thread only; never waits for a set-up in progress.
  void pumpWebRTCFrame(SDL_Renderer* renderer, int width);

  /// Whether a stream has been set up.
  bool active() const;

 private:
  const WebRTCStreamOptions options_;

  // Serialises set-ups, so two racing requests never build two streams. Held for the whole
  // set-up; the frame pump never takes it.
  std::mutex setupMu_;

  // webrtcMu: guards the fields below. They are written once, when a set-up succeeds, and are
  // never changed afterwards.
  mutable std::mutex webrtcMu_;
  bool webrtcActive_ = false;
  std::shared_ptr<PeerConnection> webrtcPeerConnection_;
  std::shared_ptr<VideoTrack> webrtcTrack_;
  // Content is written (read-back) and read (sample write) by the render thread only.
  std::shared_ptr<std::vector<std::uint8_t>> webrtcFrameBuffer_;
  std::shared_ptr<void> webrtcServer_;  // keeps the signalling server serving
  int frameWidth_ = 0;
  int frameHeight_ = 0;
};

/// Sets up the process-wide screen stream (GStreamer, signalling on port 8080) for a screen of
/// `width` × `height`; see `WebRTCStream::startWebRTC`.
void startWebRTC(int width, int height);

/// The frame pump of the process-wide screen stream; see `WebRTCStream::pumpWebRTCFrame`.
void pumpWebRTCFrame(SDL_Renderer* renderer, int width);

}  // namespace orvanta
