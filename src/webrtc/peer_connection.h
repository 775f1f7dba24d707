#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "webrtc/video_fit.h"

namespace orvanta {

/// A session description: its type ("offer", "answer") and its SDP text.
struct SessionDescription {
  std::string type;
  std::string sdp;
};

/// The outgoing video track.
struct VideoTrackOptions {
  /// Codec named for the track, as a MIME type.
  std::string mimeType = "video/VP8";
  std::string trackId = "video";
  std::string streamId = "orvanta-display";
};

/// What became of a frame handed to a video track.
enum class FrameWrite {
  /// Pushed towards the encoder.
  kPushed,
  /// Not sent: every buffer of the track was still on its way to the encoder. A later write
  /// may get one.
  kNoFreeBuffer,
};

/// The outgoing video track that frames are written to. Safe to use from several threads.
class VideoTrack {
 public:
  virtual ~VideoTrack() = default;

  /// Writes one frame into the span it is given: exactly width × height × 4 bytes.
  using FrameFill = std::function<Status(std::span<std::uint8_t> frame)>;

  /// Hands one frame of `size` to the stream, written by `fill` straight into a buffer of the
  /// stream's own: width × height pixels, 4 bytes each, in memory order red, green, blue, alpha,
  /// rows top to bottom without gaps. Frames are encoded at the size they come in; a new size
  /// takes effect with the next key frame. While every buffer is still on its way to the
  /// encoder nothing is sent, `fill` is not called and the result says so (kNoFreeBuffer). A
  /// failed fill sends nothing and its error is returned. The call never waits for the encoder
  /// or the network. The frame pushed last is held for `repeatFrame`.
  virtual Result<FrameWrite> writeFrame(PixelSize size, std::chrono::nanoseconds duration, const FrameFill& fill) = 0;

  /// Hands the frame pushed last to the stream once more, its pixels as they were, stamped
  /// anew; nothing is read or written. kNoFreeBuffer when the stream's queue cannot take it.
  /// Fails when no frame was pushed yet.
  virtual Result<FrameWrite> repeatFrame(std::chrono::nanoseconds duration) = 0;

  /// Whether the encoder was asked for a key frame (a viewer's PLI or FIR, or a new viewer)
  /// since the last call; the request is taken. The next frame pushed is the key frame.
  [[nodiscard]] virtual bool takeKeyFrameRequest() = 0;

  /// Whether a verified viewer takes the frames now; while not, written frames are dropped
  /// before the encoder, so a writer may as well not make them. Cheap: no lock is taken.
  [[nodiscard]] virtual bool viewerWatching() const = 0;
};

/// Where a connection stands with its one viewer.
enum class ViewerState {
  /// No answer was applied, or its viewer has not yet connected and been verified; frames are
  /// dropped before the encoder.
  kWaiting,
  /// The viewer is connected and its certificate matched the answer; frames are encoded and sent.
  kStreaming,
  /// The verified viewer left (connection closed, lost or failed, RTCP timeout or goodbye);
  /// frames are dropped again, and `renewOffer` makes a fresh offer for the next viewer.
  kGone,
  /// The offer is spent without a verified viewer: the viewer's certificate did not match the
  /// answer's fingerprint, its connection failed before that was checked, or a refused answer
  /// left the stack unable to take another. Frames are dropped; `renewOffer` makes a fresh offer.
  kRefused,
};

/// Told of each new viewer state. Runs on one of the connection's threads, possibly inside one
/// of its calls, so it must not wait long nor call into the connection.
using ViewerListener = std::function<void(ViewerState)>;

/// One WebRTC peer connection that sends one video track. Safe to use from several threads;
/// the signalling calls are serialised inside.
class PeerConnection {
 public:
  virtual ~PeerConnection() = default;

  /// Creates the sample-based local video track (not yet part of the connection).
  virtual Result<std::shared_ptr<VideoTrack>> createTrack(const VideoTrackOptions& options) = 0;

  /// Adds a track made by `createTrack` as the connection's one outgoing, send-only media.
  virtual Status addTrack(const std::shared_ptr<VideoTrack>& track) = 0;

  /// Creates an offer without options.
  virtual Result<SessionDescription> createOffer() = 0;

  /// Sets the local description and waits (bounded) for the gathering of local ICE candidates.
  virtual Status setLocalDescription(const SessionDescription& description) = 0;

  /// The current local description with the candidates gathered so far.
  virtual Result<SessionDescription> localDescription() = 0;

  /// Applies a remote description; the error carries the stack's own text.
  virtual Status setRemoteDescription(const SessionDescription& description) = 0;

  /// Sets the listener told of the viewer state from now on, in place of any earlier one.
  virtual void setViewerListener(ViewerListener listener) = 0;

  /// Replaces the current offer, spent or not, with a fresh one: a new transport and a new
  /// local description with its candidates, as `setLocalDescription` waits for them. The track
  /// stays; the viewer state goes back to kWaiting. Fails (and closes the connection) when no
  /// fresh offer can be made.
  virtual Status renewOffer() = 0;

  /// Closes the connection; later calls fail.
  virtual void close() = 0;
};

/// Makes a peer connection with the empty configuration: no ICE servers, stack defaults.
using PeerConnectionFactory = std::function<Result<std::shared_ptr<PeerConnection>>()>;

}  // namespace orvanta
