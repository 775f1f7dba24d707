#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "base/error.h"
#include "webrtc/peer_connection.h"

namespace orvanta {

/// How the GStreamer peer connection gathers candidates and encodes the screen.
///
/// Encoder choices (VP8, real-time mode):
/// - Bitrate: a constant 2 Mbit/s (CBR), so a viewer loads the network steadily and
///   predictably, whatever is on screen.
/// - Key frames: at least one every 60 frames (two seconds at 30 fps), and one at once when a
///   viewer connects, so a picture appears right away and recovers within two seconds after a
///   lost packet. Frames are error-resilient and leave without look-ahead (lag-in-frames 0).
/// - Size and rate: frames are encoded at the size and rate they are written at; the writer
///   keeps both small (the screen stream: at most 1280×720 and 30 per second). Colours are
///   converted with BT.601, what browsers assume for VP8.
/// - Without a viewer nothing is encoded: a frame costs one copy and one push, and the track
///   tells its writer that it need not make frames at all.
struct GstPeerConnectionOptions {
  /// How long setting the local description waits for the local ICE candidates to be gathered.
  std::chrono::milliseconds iceGatheringWait{2000};
  /// The encoder's target bitrate in bits per second.
  int bitrate = 2'000'000;
  /// The largest number of frames from one key frame to the next.
  int keyFrameSpacing = 60;
};

/// What a connection made by `createGstPeerConnection` did so far.
struct GstStreamStatus {
  ViewerState viewer = ViewerState::kWaiting;
  /// Frames pushed into the pipeline by the track's writeFrame.
  std::uint64_t framesPushed = 0;
  /// Frames writeFrame dropped unwritten because all of the track's buffers were still in use.
  std::uint64_t framesDropped = 0;
  /// The most frames ever seen waiting in the track's source queue.
  std::uint64_t mostQueuedFrames = 0;
  /// Frames that reached the encoder.
  std::uint64_t framesEncoded = 0;
  /// How often `renewOffer` replaced the webrtcbin with a fresh one and a new offer.
  std::uint64_t rebuilds = 0;
  /// Viewers whose DTLS certificate did not match the fingerprint in their answer.
  std::uint64_t refusedViewers = 0;
};

/// A peer connection on a GStreamer webrtcbin, which also tells what it did so far.
class GstPeerConnection : public PeerConnection {
 public:
  /// The counts and the viewer state as they are now.
  [[nodiscard]] virtual GstStreamStatus status() const = 0;
};

/// Makes a peer connection on a GStreamer webrtcbin: no ICE servers, host candidates only,
/// sent inside the SDP. Fails for options out of range, when GStreamer cannot be initialised
/// or when an element is missing ("no GStreamer element \"webrtcbin\"").
[[nodiscard]] Result<std::shared_ptr<GstPeerConnection>> createGstPeerConnection(
    const GstPeerConnectionOptions& options = {});

}  // namespace orvanta
