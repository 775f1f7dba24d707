#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"

namespace orvanta {

/// A session description: its type ("offer", "answer") and its SDP text.
struct SessionDescription {
  std::string type;
  std::string sdp;
};

/// The outgoing video track and the raw frames it takes.
struct VideoTrackOptions {
  /// Size of every frame written to the track: width × height pixels, 4 bytes each, in memory
  /// order red, green, blue, alpha, rows top to bottom without gaps.
  int width = 0;
  int height = 0;
  /// Codec named for the track, as a MIME type.
  std::string mimeType = "video/VP8";
  std::string trackId = "video";
  std::string streamId = "orvanta-display";
};

/// The outgoing video track that frames are written to. Safe to use from several threads.
class VideoTrack {
 public:
  virtual ~VideoTrack() = default;

  /// Hands one frame (exactly width × height × 4 bytes) to the stream. The bytes are copied
  /// before this returns; the call never waits for the encoder or the network.
  virtual Status writeSample(std::span<const std::uint8_t> frame, std::chrono::nanoseconds duration) = 0;
};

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

  /// Closes the connection; later calls fail.
  virtual void close() = 0;
};

/// Makes a peer connection with the empty configuration: no ICE servers, stack defaults.
using PeerConnectionFactory = std::function<Result<std::shared_ptr<PeerConnection>>()>;

}  // namespace orvanta
