#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <SDL2/SDL.h>

#include "base/error.h"
#include "webrtc/frame_capture.h"
#include "webrtc/peer_connection.h"
#include "webrtc/signalling_server.h"

namespace orvanta {

/// Duration claimed by every sample, and the shortest time from one read-back to the next:
/// one thirtieth of a second.
inline constexpr std::chrono::nanoseconds kSampleDuration{33'333'333};

/// Starts the signalling server for a peer connection on a port. The result keeps the server
/// serving for as long as it is held; the error tells why it could not listen.
using SignallingServerStarter =
    std::function<Result<std::shared_ptr<void>>(std::shared_ptr<PeerConnection> peer, int port)>;

/// What a screen stream is built from; the process's one stream binds the real ones.
struct WebRTCStreamOptions {
  PeerConnectionFactory createPeerConnection;
  SignallingServerStarter startServer;
  int port = kSignallingPort;
  /// The clock that paces the read-backs.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  RenderTargets renderTargets = RenderTargets::kUse;
  ReadPixels readPixels = readRenderedPixels;
};

/// The screen stream: set up once on request, then offered every drawn image frame, of which it
/// reads back at most 30 a second, and only while a verified viewer watches.
class WebRTCStream {
 public:
  explicit WebRTCStream(WebRTCStreamOptions options);

  /// Sets up the stream and starts its signalling server (once per process; later calls do
  /// nothing). Failures, a port that cannot be listened on among them, are logged and leave the
  /// stream inactive, so a later call tries again.
  void startWebRTC();

  /// Offers the stream the frame just drawn on `renderer` (a screen of `screen` size, drawn for
  /// a panel of `orientation`, which the stream turns upright). Returns at once unless a
  /// verified viewer watches and the last read-back is a thirtieth of a second ago; else draws
  /// the frame once more with `drawAgain`, at the encoded size, reads it back and writes it to
  /// the track.
  /// Render thread only; never waits for a set-up in progress.
  void pumpWebRTCFrame(SDL_Renderer* renderer, PixelSize screen, Orientation orientation,
                       const std::function<void()>& drawAgain);

 private:
  const WebRTCStreamOptions options_;

  // Serialises set-ups, so two racing requests never build two streams. Held for the whole
  // set-up; the frame pump never takes it.
  std::mutex setupMu_;

  // Guards the fields below. They are written once, when a set-up succeeds, and are
  // never changed afterwards.
  mutable std::mutex webrtcMu_;
  std::shared_ptr<PeerConnection> webrtcPeerConnection_;
  std::shared_ptr<VideoTrack> webrtcTrack_;
  std::shared_ptr<void> webrtcServer_;  // keeps the signalling server serving

  // Render thread only.
  FrameCapture capture_;
  std::chrono::steady_clock::time_point nextReadBack_;
};

}  // namespace orvanta
