#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "webrtc/peer_connection.h"

namespace orvanta::testing {

/// Whether a refused remote description spends the offer, as a half-applied one does.
enum class Spending { kOfferStands, kOfferSpent };

/// A peer connection for tests of the signalling code: it holds a local description, records
/// the remote descriptions it is given and rejects them with a set text on request; the test
/// reports the viewer's states and can hold renewals of the offer. Like the real one it is
/// safe to use from several threads, calls its listener while it holds its lock, and fails
/// every call after `close`.
class FakePeerConnection final : public PeerConnection {
 public:
  /// Starts with `local` as the local description.
  explicit FakePeerConnection(SessionDescription local) : local_(std::move(local)) {}

  /// Makes every later `setRemoteDescription` fail with `message`, spending the offer or not.
  void rejectRemoteDescriptions(std::string message, Spending spending = Spending::kOfferStands) {
    std::lock_guard lock(mutex_);
    rejection_ = std::move(message);
    spending_ = spending;
  }

  /// The remote descriptions applied so far, in order.
  [[nodiscard]] std::vector<SessionDescription> remoteDescriptions() const {
    std::lock_guard lock(mutex_);
    return remote_;
  }

  /// Tells the listener of a new viewer state, as the stack's threads do.
  void reportViewer(ViewerState state) {
    std::lock_guard lock(mutex_);
    if (listener_) listener_(state);
  }

  /// Makes renewals wait in `renewOffer` until `releaseRenewals`.
  void holdRenewals() {
    std::lock_guard lock(mutex_);
    renewalsHeld_ = true;
  }
  void releaseRenewals() {
    {
      std::lock_guard lock(mutex_);
      renewalsHeld_ = false;
    }
    renewalsReleased_.notify_all();
  }

  /// Makes every later `renewOffer` fail with `message`.
  void failRenewals(std::string message) {
    std::lock_guard lock(mutex_);
    renewalFailure_ = std::move(message);
  }

  /// How many renewals have finished.
  [[nodiscard]] std::size_t renewals() const {
    std::lock_guard lock(mutex_);
    return renewals_;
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
    if (!rejection_.empty()) {
      if (spending_ == Spending::kOfferSpent && listener_) listener_(ViewerState::kRefused);
      return fail(rejection_);
    }
    remote_.push_back(description);
    return {};
  }
  void setViewerListener(ViewerListener listener) override {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
  }
  /// The fresh offer's SDP is the first one's with "a=renewal:N" added, N counting from 1.
  Status renewOffer() override {
    std::unique_lock lock(mutex_);
    renewalsReleased_.wait(lock, [this] { return !renewalsHeld_; });
    if (closed_) return fail(kClosed);
    if (!renewalFailure_.empty()) {
      closed_ = true;
      return fail(renewalFailure_);
    }
    if (first_.sdp.empty()) first_ = local_;
    ++renewals_;
    local_ = {first_.type, first_.sdp + "a=renewal:" + std::to_string(renewals_) + "\r\n"};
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
  std::condition_variable renewalsReleased_;
  SessionDescription local_;
  SessionDescription first_;  // the first offer, once a renewal replaced it
  std::vector<SessionDescription> remote_;
  std::string rejection_;  // empty: remote descriptions are taken
  Spending spending_ = Spending::kOfferStands;
  ViewerListener listener_;
  bool renewalsHeld_ = false;
  std::string renewalFailure_;  // empty: renewals succeed
  std::size_t renewals_ = 0;
  bool closed_ = false;
};

}  // namespace orvanta::testing
