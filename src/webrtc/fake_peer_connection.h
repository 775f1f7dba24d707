#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "webrtc/peer_connection.h"

namespace orvanta::testing {

/// A peer connection for tests of the signalling code: it holds a local description, records
/// the remote descriptions it is given and rejects them with a set text on request. Like the real
/// one it is safe to use from several threads and fails every call after `close`.
class FakePeerConnection final : public PeerConnection {
 public:
  /// Starts with `local` as the local description.
  explicit FakePeerConnection(SessionDescription local) : local_(std::move(local)) {}

  /// Makes every later `setRemoteDescription` fail with `message`.
  void rejectRemoteDescriptions(std::string message) {
    std::lock_guard lock(mutex_);
    rejection_ = std::move(message);
  }

  /// The remote descriptions applied so far, in order.
  [[nodiscard]] std::vector<SessionDescription> remoteDescriptions() const {
    std::lock_guard lock(mutex_);
    return remote_;
  }

  Result<std::shared_ptr<VideoTrack>> createTrack(const VideoTrackOptions&) override {
    return fail("no tracks in the fake peer connection");
  }
  Status addTrack(const std::shared_ptr<VideoTrack>&) override {
    return fail("no tracks in the fake peer connection");
  }
  Result<SessionDescription> createOffer() override { return localDescription(); }
  Status setLocalDescription(const SessionDescription& description) override {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(kClosed);
    local_ = description;
    return {};
  }
  Result<SessionDescription> localDescription() override {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(kClosed);
    return local_;
  }
  Status setRemoteDescription(const SessionDescription& description) override {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(kClosed);
    if (!rejection_.empty()) return fail(rejection_);
    remote_.push_back(description);
    return {};
  }
  void close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

  /// The error text of every call after `close`.
  static constexpr const char* kClosed = "peer connection closed";

 private:
  mutable std::mutex mutex_;
  SessionDescription local_;
  std::vector<SessionDescription> remote_;
  std::string rejection_;  // empty: remote descriptions are taken
  bool closed_ = false;
};

}  // namespace orvanta::testing
