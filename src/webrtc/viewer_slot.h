#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "webrtc/peer_connection.h"

namespace orvanta {

/// The viewer slot's time: what time it is, and a wait on the slot's condition variable until a
/// time of that clock (or a notification). The default is the steady clock; tests drive one of
/// their own.
struct SlotClock {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::function<TimePoint()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::condition_variable&, std::unique_lock<std::mutex>&, TimePoint)> waitUntil =
      [](std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) {
        cv.wait_until(lock, deadline);
      };
};

/// How long the viewer slot waits for viewers.
struct ViewerSlotOptions {
  /// How long an applied answer waits for its viewer to connect and be verified.
  std::chrono::milliseconds answerWait{10'000};
  /// How long an address whose answer was dropped waits before its next answer is taken, so
  /// that one host cannot keep the slot busy.
  std::chrono::milliseconds addressWait{30'000};
  SlotClock clock;
};

/// What the viewer slot made of an answer.
enum class AnswerVerdict {
  /// Applied; its viewer has `answerWait` to connect and be verified.
  kTaken,
  /// The connection refused it; the message tells why.
  kRefused,
  /// Another viewer's answer is pending; nothing changed.
  kPending,
  /// A verified viewer has the stream; nothing changed.
  kStreaming,
  /// An answer of this address was dropped less than `addressWait` ago; nothing changed.
  kAddressWaiting,
  /// There is no offer to answer: a fresh one is being made, or none could be.
  kNoOffer,
};

/// An answer's verdict and its text for the viewer.
struct AnswerOutcome {
  AnswerVerdict verdict = AnswerVerdict::kTaken;
  std::string message;
};

/// The one viewer of the screen stream. Without authentication any host can compete for it,
/// but none can end the live view or hold it without a verified connection:
///   offering → answer pending (address, deadline) → streaming → (viewer left) fresh offer
/// An offer takes one answer at a time; while it is pending, other answers are turned away
/// and spoil nothing. The pending viewer gets the stream only once its DTLS certificate has
/// matched the answer's fingerprint. An answer whose viewer does not get there within
/// `answerWait` (or is refused, or spent the offer) is dropped: its address waits `addressWait`
/// before its next answer is taken, and a fresh offer is made on the slot's own thread, which
/// alone runs these renewals, holding no lock that the offer's readers need. A verified viewer
/// keeps the stream until its connection ends; a fresh offer then waits for the next viewer,
/// with no wait for any address.
class ViewerSlot {
 public:
  /// Makes the slot for `peer`, whose local description is the first offer, and starts its
  /// thread. Fails when the peer has no local description or the thread does not start.
  [[nodiscard]] static Result<std::shared_ptr<ViewerSlot>> create(std::shared_ptr<PeerConnection> peer,
                                                                   ViewerSlotOptions options = {});
  /// Stops the thread (waiting for a renewal under way) and stops listening to the peer.
  ~ViewerSlot();
  ViewerSlot(const ViewerSlot&) = delete;
  ViewerSlot& operator=(const ViewerSlot&) = delete;

  /// The current offer. Fails while a fresh one is being made, or after none could be made.
  [[nodiscard]] Result<SessionDescription> offer() const;

  /// Offers the answer `sdp` from the IPv4 address `address` to the slot and applies it when the
  /// slot is free for it.
  [[nodiscard]] AnswerOutcome takeAnswer(std::string_view address, std::string sdp);

 private:
  enum class Phase {
    kOffering,   // the offer waits for an answer
    kPending,    // an answer is being applied or waits for its viewer
    kStreaming,  // a verified viewer has the stream until it leaves
    kRenewing,   // a fresh offer is being made
    kBroken,     // no fresh offer could be made; the connection is closed
  };

  ViewerSlot(std::shared_ptr<PeerConnection> peer, ViewerSlotOptions options, SessionDescription offer);

  // Runs on the slot's thread: drops pending answers whose time is up and makes fresh offers.
  void run();
  // Takes a new viewer state of the peer.
  void viewerChanged(ViewerState state);
  // Drops the pending answer, logging `reason`: its address waits, and a fresh offer is due.
  // mutex_ held.
  void dropPending(std::string_view reason);

  const std::shared_ptr<PeerConnection> peer_;
  const ViewerSlotOptions options_;

  mutable std::mutex mutex_;      // guards everything below; never held while calling the peer
  std::condition_variable wake_;  // wakes the slot's thread
  Phase phase_ = Phase::kOffering;
  SessionDescription offer_;
  std::string brokenReason_;                                 // kBroken: why no offer could be made
  std::uint64_t attempts_ = 0;                               // answers taken so far
  std::string pendingAddress_;                               // kPending: whose answer
  std::string streamingAddress_;                             // kStreaming: whose stream
  std::optional<SlotClock::TimePoint> pendingDeadline_;      // kPending: unset while it is applied
  std::map<std::string, SlotClock::TimePoint, std::less<>> waitingAddresses_;  // until when
  bool renewalDue_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvanta
