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
/// - Scaling: frames larger than 1280×720 are scaled down to fit inside it, keeping their
///   aspect ratio, with even sides; smaller frames keep their size (never scaled up). Colours
///   are converted with BT.601, what browsers assume for VP8.
/// - Rate: at most 30 frames per second reach the encoder; frames that come faster are dropped.
/// - Without a viewer nothing is encoded: a frame costs one copy and one push.
struct GstPeerConnectionOptions {
  /// How long setting the local description waits for the local ICE candidates to be gathered.
  std::chrono::milliseconds iceGatheringWait{2000};
  /// The encoder's target bitrate in bits per second.
  int bitrate = 2'000'000;
  /// The largest number of frames from one key frame to the next.
  int keyFrameSpacing = 60;
  /// The largest encoded picture; bigger frames are scaled down to fit inside.
  int maxWidth = 1280;
  int maxHeight = 720;
  /// The most frames per second passed to the encoder.
  int maxFrameRate = 30;
};

/// What a connection made by `createGstPeerConnection` did so far.
struct GstStreamStatus {
  ViewerState viewer = ViewerState::kWaiting;
  /// Frames pushed into the pipeline by the track's writeSample.
  std::uint64_t framesPushed = 0;
  /// Frames writeSample dropped because all of the track's buffers were still in use.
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

/// Makes a peer connection on a GStreamer webrtcbin: no ICE servers, host candidates only,
/// sent inside the SDP. Fails for options out of range, when GStreamer cannot be initialised
/// or when an element is missing ("no GStreamer element \"webrtcbin\"").
[[nodiscard]] Result<std::shared_ptr<PeerConnection>> createGstPeerConnection(
    const GstPeerConnectionOptions& options = {});

/// The status of a connection made by `createGstPeerConnection`; fails for any other.
[[nodiscard]] Result<GstStreamStatus> gstStreamStatus(const PeerConnection& connection);

}  // namespace orvanta
