#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

/// How often a frame that stays the same is sent again, so that the viewer keeps seeing the
/// stream alive.
inline constexpr std::chrono::seconds kHeldFrameRepeat{1};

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

/// The screen stream: set up once on request, then offered every drawn image frame with its
/// generation. Only while a verified viewer watches does it read frames back: a new generation
/// at most 30 times a second; a frame that stays the same is read once and then held, sent again
/// once a second and at once when a key frame is asked for.
class WebRTCStream {
 public:
  explicit WebRTCStream(WebRTCStreamOptions options);

  /// Sets up the stream and starts its signalling server (once per process; later calls do
  /// nothing). Failures, a port that cannot be listened on among them, are logged and leave the
  /// stream inactive, so a later call tries again.
  void startWebRTC();

  /// Offers the stream the frame just drawn on `renderer` (a screen of `screen` size, drawn for
  /// a panel of `orientation`, which the stream turns upright); `generation` differs from the
  /// last frame's exactly when the frame does. Returns at once unless a verified viewer
  /// watches. A generation not yet pushed to the track is scaled to the encoded size (copied
  /// from the screen where `contents` says it holds the frame, else drawn once more with
  /// `drawAgain`), read back and written to the track once the last read-back is a
  /// thirtieth of a second ago; it counts as sent only once the track took it, so a frame the
  /// track had no buffer for is read again at the next pass. The generation sent last is held:
  /// the track repeats it without drawing or reading anything.
  /// Render thread only; never waits for a set-up in progress.
  void pumpWebRTCFrame(SDL_Renderer* renderer, PixelSize screen, Orientation orientation, std::uint64_t generation,
                       ScreenContents contents, const std::function<void()>& drawAgain);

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
  // Sends the generation drawn when its read-back is due; true once the track took it.
  bool sendNewFrame(VideoTrack& track, const ScreenFrame& frame, std::chrono::steady_clock::time_point now);
  // Sends the held frame again when it is due or a key frame is wanted.
  void repeatHeldFrame(VideoTrack& track, std::chrono::steady_clock::time_point now);

  FrameCapture capture_;
  std::chrono::steady_clock::time_point nextReadBack_;
  // The generation the track holds (pushed last), if any, and when to send it again.
  std::optional<std::uint64_t> heldGeneration_;
  std::chrono::steady_clock::time_point nextRepeat_;
  // A key frame asked for that no pushed frame has answered yet.
  bool keyFramePending_ = false;
  // Whether a viewer watched at the last pass: a new one wants the held frame at once.
  bool viewerWatched_ = false;
};

}  // namespace orvanta
