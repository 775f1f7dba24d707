/*
 * Lends one peer connection to one viewer at a time. An offer waits for an answer, an accepted
 * answer is pending until the peer reports a stream, and a lost or dropped viewer leads to a fresh
 * offer. Callers and the peer's listener only change the phase under the mutex and wake the slot's
 * thread, which enforces the deadline and makes the new offers. Applying an answer and renewing an
 * offer happen with the mutex released, because the peer's reports need it too.
 */
#include "webrtc/viewer_slot.h"

#include <system_error>
#include <utility>

#include "base/log.h"

namespace orvanta {

Result<std::shared_ptr<ViewerSlot>> ViewerSlot::create(std::shared_ptr<PeerConnection> peer,
                                                       ViewerSlotOptions options) {
  Result<SessionDescription> offer = peer->localDescription();
  if (!offer) return fail(offer.error());
  std::shared_ptr<ViewerSlot> slot(new ViewerSlot(std::move(peer), std::move(options), std::move(*offer)));
  try {
    // The thread gets a raw pointer because a shared one would keep the slot alive for ever: the
    // thread ends only when the destructor tells it to.
    slot->thread_ = std::thread([raw = slot.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return fail(fmt::format("viewer slot: {}", e.what()));
  }
  // The slot outlives every call of the listener: its destructor removes it first, and the peer
  // calls it only while it holds it.
  slot->peer_->setViewerListener([raw = slot.get()](ViewerState state) { raw->viewerChanged(state); });
  return slot;
}

ViewerSlot::ViewerSlot(std::shared_ptr<PeerConnection> peer, ViewerSlotOptions options, SessionDescription offer)
    : peer_(std::move(peer)), options_(std::move(options)), offer_(std::move(offer)) {}

// The flag is set under the mutex so that the thread cannot miss it between testing it and going
// to sleep. A renewal already under way is waited for in the join.
ViewerSlot::~ViewerSlot() {
  peer_->setViewerListener({});
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Result<SessionDescription> ViewerSlot::offer() const {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::kRenewing) return fail("a fresh offer is being made; ask again shortly");
  if (phase_ == Phase::kBroken) return fail(fmt::format("no offer: {}", brokenReason_));
  return offer_;
}

AnswerOutcome ViewerSlot::takeAnswer(std::string_view address, std::string sdp) {
  std::uint64_t attempt = 0;
  {
    std::lock_guard lock(mutex_);
    const SlotClock::TimePoint now = options_.clock.now();
    // Expired entries go first, so the lookup below finds only addresses that still have to wait,
    // and the map does not grow with old ones.
    std::erase_if(waitingAddresses_, [&](const auto& waiting) { return waiting.second <= now; });
    switch (phase_) {
      case Phase::kStreaming:
        return {AnswerVerdict::kStreaming, "the stream has its viewer already"};
      case Phase::kPending:
        return {AnswerVerdict::kPending, "another viewer's answer is pending; ask again shortly"};
      case Phase::kRenewing:
      case Phase::kBroken:
        return {AnswerVerdict::kNoOffer, "there is no offer to answer; ask again shortly"};
      case Phase::kOffering:
        break;
    }
    if (waitingAddresses_.contains(address)) {
      return {AnswerVerdict::kAddressWaiting, "an answer from this address was dropped; ask again later"};
    }
    // The slot is this answer's while it is applied; the deadline starts once it is.
    phase_ = Phase::kPending;
    pendingAddress_ = address;
    pendingDeadline_.reset();
    // Tells this call from a later one. While the lock is released, attempt 1 may be dropped, the
    // offer renewed and attempt 2 begun; phase and deadline then look just like attempt 1's, and
    // only the number shows that the slot has moved on.
    attempt = ++attempts_;
  }
  Status applied = peer_->setRemoteDescription({"answer", std::move(sdp)});
  std::lock_guard lock(mutex_);
  // Still this answer's and applying, unless the peer's report of the viewer came first.
  const bool ours = attempt == attempts_ && phase_ == Phase::kPending && !pendingDeadline_;
  if (!applied) {
    if (ours) phase_ = Phase::kOffering;  // refused before it spent anything: the offer stands
    // The address is not made to wait, so the same viewer may send a corrected answer at once.
    return {AnswerVerdict::kRefused, applied.error().message};
  }
  if (ours) {
    // The thread may be in its wait without a time limit; waking it makes it take up the deadline.
    pendingDeadline_ = options_.clock.now() + options_.answerWait;
    wake_.notify_all();
  }
  return {AnswerVerdict::kTaken, ""};
}

// Reports that do not fit the phase are ignored, so a late one cannot disturb a renewal or a
// broken slot.
void ViewerSlot::viewerChanged(ViewerState state) {
  std::lock_guard lock(mutex_);
  switch (state) {
    case ViewerState::kStreaming:
      if (phase_ == Phase::kPending) {
        phase_ = Phase::kStreaming;
        streamingAddress_ = std::exchange(pendingAddress_, {});
        pendingDeadline_.reset();
      }
      return;
    case ViewerState::kRefused:
      if (phase_ == Phase::kPending) {
        dropPending("Verbindung abgelehnt oder gescheitert");
      } else if (phase_ == Phase::kOffering) {
        // No answer is pending, so there is no address to hold back and just the offer is
        // replaced.
        phase_ = Phase::kRenewing;
        renewalDue_ = true;
        wake_.notify_all();
      }
      return;
    case ViewerState::kGone:
      if (phase_ == Phase::kPending) {
        dropPending("Verbindung abgelehnt oder gescheitert");
      } else if (phase_ == Phase::kStreaming) {
        // The verified viewer left (closed, failed, said goodbye or went silent): the stream is
        // free for the next one, and the address that left may come again at once.
        logf("WebRTC: Viewer {} gegangen – neues Angebot", streamingAddress_);
        streamingAddress_.clear();
        phase_ = Phase::kRenewing;
        renewalDue_ = true;
        wake_.notify_all();
      }
      return;
    case ViewerState::kWaiting:
      return;
  }
}

// Call with mutex_ held and an answer pending. The address must be entered in the waiting list
// before it is cleared. Dropped at second 100 with a wait of 30, it is turned away until second
// 130, when takeAnswer erases the entry.
void ViewerSlot::dropPending(std::string_view reason) {
  logf("⚠️ WebRTC: Antwort von {} verworfen: {}", pendingAddress_, reason);
  waitingAddresses_[pendingAddress_] = options_.clock.now() + options_.addressWait;
  pendingAddress_.clear();
  pendingDeadline_.reset();
  phase_ = Phase::kRenewing;
  renewalDue_ = true;
  wake_.notify_all();
}

void ViewerSlot::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Sets renewalDue_, so the renewal follows in the same pass.
    if (phase_ == Phase::kPending && pendingDeadline_ && options_.clock.now() >= *pendingDeadline_) {
      dropPending("keine bestätigte Verbindung");
    }
    if (renewalDue_) {
      renewalDue_ = false;
      // The phase stays kRenewing while unlocked, which turns away offers and answers and makes
      // viewerChanged do nothing.
      lock.unlock();
      Status renewed = peer_->renewOffer();
      Result<SessionDescription> fresh = renewed ? peer_->localDescription() : fail(renewed.error());
      lock.lock();
      if (fresh) {
        offer_ = std::move(*fresh);
        phase_ = Phase::kOffering;
      } else {
        logf("⚠️ WebRTC: Neues Angebot fehlgeschlagen: {}", fresh.error());
        brokenReason_ = fresh.error().message;
        phase_ = Phase::kBroken;
      }
      // Back to the loop's test instead of waiting: a stop signalled during the renewal found no
      // one waiting, and sleeping now would miss it.
      continue;
    }
    if (phase_ == Phase::kPending && pendingDeadline_) {
      // Waking early or for no reason does no harm, as the loop tests every condition again.
      options_.clock.waitUntil(wake_, lock, *pendingDeadline_);
    } else {
      wake_.wait(lock);
    }
  }
}

}  // namespace orvanta
