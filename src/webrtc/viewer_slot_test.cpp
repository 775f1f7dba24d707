/*
 * Drives a ViewerSlot through its phases with a fake peer connection and a clock moved by hand.
 * Answers go in through takeAnswer, the fake reports what became of the viewer, and the tests
 * check the verdicts, the current offer, the log and what reached the peer. Fresh offers are made
 * on the slot's own thread, so a test that triggers one polls for the result before it goes on.
 * Time matters only as differences on the manual clock; the polling itself runs in real time.
 */
#include "webrtc/viewer_slot.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "webrtc/testing/fake_peer_connection.h"

namespace orvanta {
namespace {

using ::testing::HasSubstr;
using orvanta::testing::FakePeerConnection;
using orvanta::testing::Spending;
using namespace std::chrono_literals;

const SessionDescription kOffer{"offer", "v=0\r\n"};

// A clock that stands still until the test moves it. The slot's thread looks at it again
// every millisecond while it waits.
class ManualClock {
 public:
  SlotClock clock() {
    // The deadline is ignored, because it lies on the manual clock and means nothing to a real
    // wait. The wait ends after a millisecond or on a notification, and the slot's thread then
    // compares its deadlines with now() again.
    return {[this] { return now(); },
            [](std::condition_variable& cv, std::unique_lock<std::mutex>& lock, SlotClock::TimePoint) {
              cv.wait_for(lock, 1ms);
            }};
  }
  SlotClock::TimePoint now() const {
    // The slot's thread reads the time while the test thread moves it.
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }

 private:
  mutable std::mutex mutex_;
  SlotClock::TimePoint now_{};
};

// Waits (bounded) until `done` holds; returns whether it did.
bool eventually(const std::function<bool()>& done) {
  // 2000 rounds of 5 ms give the slot's thread at least 10 s of real time.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// A slot on a fake peer connection, on a manual clock, waiting 10 s for viewers and 30 s
// after a dropped answer.
struct Slot {
  // Declared before the slot, so destroyed after it: the slot's thread calls into this clock until
  // the slot's destructor has stopped it.
  ManualClock time;
  std::shared_ptr<FakePeerConnection> peer = std::make_shared<FakePeerConnection>(kOffer);
  std::shared_ptr<ViewerSlot> slot = ViewerSlot::create(peer, {.answerWait = 10s, .addressWait = 30s, .clock = time.clock()}).value();

  AnswerVerdict answer(std::string_view from) { return slot->takeAnswer(from, "v=0 from " + std::string(from)).verdict; }
  std::string offer() const {
    Result<SessionDescription> current = slot->offer();
    // An error comes back in parentheses, so one string comparison tells an offer from a missing
    // one and checks the reason too.
    return current ? current->sdp : "(" + current.error().message + ")";
  }
};

TEST(ViewerSlot, AnAnswerWithoutAVerifiedViewerInTimeIsDroppedAndItsAddressWaits) {
  Slot s;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(s.answer("10.0.0.1"), AnswerVerdict::kTaken);
  EXPECT_EQ(s.answer("10.0.0.2"), AnswerVerdict::kPending);
  EXPECT_EQ(s.answer("10.0.0.1"), AnswerVerdict::kPending) << "one pending answer per address, too";
  // The answer was taken at 0 s with its deadline at 10 s, so at 9.999 s it still blocks the
  // others.
  s.time.advance(9999ms);
  EXPECT_EQ(s.answer("10.0.0.2"), AnswerVerdict::kPending);

  s.time.advance(1ms);
  ASSERT_TRUE(eventually([&] { return s.peer->renewals() == 1 && s.offer() == "v=0\r\na=renewal:1\r\n"; }));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("⚠️ WebRTC: Antwort von 10.0.0.1 verworfen: keine bestätigte Verbindung\n"));

  // The dropped address waits its 30 s; any other is taken at once.
  s.time.advance(29s);
  // Dropped at 10 s, the address waits until 40 s, and the clock now shows 39 s.
  EXPECT_EQ(s.answer("10.0.0.1"), AnswerVerdict::kAddressWaiting);
  EXPECT_EQ(s.answer("10.0.0.2"), AnswerVerdict::kTaken);
  s.peer->reportViewer(ViewerState::kRefused);
  ASSERT_TRUE(eventually([&] { return s.peer->renewals() == 2; }));
  // At 40 s the first address has waited its full 30 s, while the second, dropped at 39 s, waits
  // until 69 s.
  s.time.advance(1s);
  EXPECT_EQ(s.answer("10.0.0.2"), AnswerVerdict::kAddressWaiting);
  EXPECT_EQ(s.answer("10.0.0.1"), AnswerVerdict::kTaken);
  // The answers taken at 0 s, 39 s and 40 s; those turned away never reached the peer.
  EXPECT_EQ(s.peer->remoteDescriptions().size(), 3u);
}

TEST(ViewerSlot, AVerifiedViewerKeepsTheStreamUntilItLeavesThenTheNextGetsAFreshOffer) {
  Slot s;
  EXPECT_EQ(s.answer("10.0.0.1"), AnswerVerdict::kTaken);
  s.peer->reportViewer(ViewerState::kStreaming);
  // Far beyond the 10 s answer wait, which no longer applies once the viewer is verified.
  s.time.advance(1h);
  EXPECT_EQ(s.answer("10.0.0.2"), AnswerVerdict::kStreaming);
  EXPECT_EQ(s.offer(), kOffer.sdp);
  EXPECT_EQ(s.peer->renewals(), 0u);

  ::testing::internal::CaptureStderr();
  s.peer->reportViewer(ViewerState::kGone);
  ASSERT_TRUE(eventually([&] { return s.offer() == "v=0\r\na=renewal:1\r\n"; }));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("WebRTC: Viewer 10.0.0.1 gegangen – neues Angebot\n"));
  // The viewer who left did nothing wrong: its address may come back at once, as may any other.
  EXPECT_EQ(s.answer("10.0.0.1"), AnswerVerdict::kTaken);
  s.peer->reportViewer(ViewerState::kStreaming);
  s.peer->reportViewer(ViewerState::kGone);
  ASSERT_TRUE(eventually([&] { return s.peer->renewals() == 2 && s.slot->offer(); }));
  EXPECT_EQ(s.answer("10.0.0.2"), AnswerVerdict::kTaken);
}

TEST(ViewerSlot, ARefusedAnswerCostsItsAddressOnlyWhenItSpentTheOffer) {
  struct Case {
    Spending spending;
    AnswerVerdict sameAddressAfter;
    std::size_t renewals;
  };
  for (const Case& c : {Case{Spending::kOfferStands, AnswerVerdict::kTaken, 0},
                        Case{Spending::kOfferSpent, AnswerVerdict::kAddressWaiting, 1}}) {
    Slot s;
    s.peer->rejectRemoteDescriptions("Not in the correct state", c.spending);
    AnswerOutcome refused = s.slot->takeAnswer("10.0.0.1", "v=0");
    EXPECT_EQ(refused.verdict, AnswerVerdict::kRefused);
    EXPECT_EQ(refused.message, "Not in the correct state");
    // With the offer still standing this holds at once, as no renewal is due; with it spent, it
    // waits for the slot's thread.
    ASSERT_TRUE(eventually([&] { return s.peer->renewals() == c.renewals && s.slot->offer(); }));
    s.peer->rejectRemoteDescriptions("");
    EXPECT_EQ(s.answer("10.0.0.1"), c.sameAddressAfter);
  }
}

TEST(ViewerSlot, RacingAnswersTakeTheSlotOnceAndSpoilNothing) {
  Slot s;
  constexpr int kViewers = 16;
  std::atomic<int> taken = 0;
  std::atomic<int> pending = 0;
  std::vector<std::thread> viewers;
  for (int i = 0; i < kViewers; ++i) {
    viewers.emplace_back([&, i] {
      AnswerVerdict verdict = s.answer("10.0.1." + std::to_string(i));
      (verdict == AnswerVerdict::kTaken ? taken : pending)++;
      // The line above counts any verdict other than kTaken as pending, so a wrong one would show
      // up only here.
      EXPECT_TRUE(verdict == AnswerVerdict::kTaken || verdict == AnswerVerdict::kPending);
    });
  }
  for (std::thread& viewer : viewers) viewer.join();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(pending, kViewers - 1);
  // The 15 losers were turned away before their answers could touch the connection.
  EXPECT_EQ(s.peer->remoteDescriptions().size(), 1u);
  EXPECT_EQ(s.offer(), kOffer.sdp);
}

TEST(ViewerSlot, WithoutAFreshOfferTheSlotTakesNoMoreAnswers) {
  Slot s;
  s.peer->failRenewals("no GStreamer element \"webrtcbin\"");
  EXPECT_EQ(s.answer("10.0.0.1"), AnswerVerdict::kTaken);
  ::testing::internal::CaptureStderr();
  s.peer->reportViewer(ViewerState::kRefused);
  ASSERT_TRUE(eventually([&] { return s.offer() == "(no offer: no GStreamer element \"webrtcbin\")"; }));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("⚠️ WebRTC: Neues Angebot fehlgeschlagen: no GStreamer element \"webrtcbin\"\n"));
  // This address has no dropped answer behind it, so the verdict comes from the missing offer and
  // not from an address wait.
  EXPECT_EQ(s.answer("10.0.0.2"), AnswerVerdict::kNoOffer);
}

}  // namespace
}  // namespace orvanta
