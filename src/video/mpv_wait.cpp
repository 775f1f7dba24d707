/*
 * Sits out the life of an mpv child process and ends the process when its video is judged stuck.
 * Each round sleeps until the next question is due while feeding the watchdog, asks mpv over the
 * socket, hands an answer to the stuck-video rule and acts on the verdict. The time at entry is
 * both the rule's start and the due time of the first question. With an empty socket path nothing
 * is asked, and the loop just waits for the end.
 */
#include "video/mpv_wait.h"

#include <signal.h>

#include <algorithm>
#include <optional>

#include "base/log.h"
#include "video/mpv_status.h"

namespace orvanta {
namespace {

using Clock = std::chrono::steady_clock;

// Whole seconds of `d`, for the log.
long long wholeSeconds(Clock::duration d) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// Waits for `mpv` until `until`, feeding the watchdog at least every feed interval; true once it
// has ended.
bool waitFeeding(ChildProcess& mpv, Clock::time_point until, ServiceNotifier* watchdog) {
  // A time already past still gets one look at the child and one feed, which is what the first
  // round of `waitForMpv`, due at once, relies on.
  for (;;) {
    Clock::time_point wake = until;
    if (watchdog != nullptr) {
      if (auto interval = watchdog->feedInterval()) wake = std::min(wake, Clock::now() + *interval);
    }
    if (mpv.waitUntil(wake)) return true;
    if (watchdog != nullptr) watchdog->feed();
    if (Clock::now() >= until) return false;
  }
}

// Ends a stuck mpv: SIGTERM, SIGKILL after the grace, and when even that does not end it, waits
// on without feeding the watchdog.
void endStuckMpv(ChildProcess& mpv, const MpvWaitOptions& options) {
  const StuckVideoLimits& limits = options.limits;
  mpv.signal(SIGTERM);
  // Still feeds: the two graces add up to 7 s with the default limits, which a watchdog period may
  // not cover.
  if (waitFeeding(mpv, Clock::now() + limits.termGrace, options.watchdog)) return;
  logLine("⚠️ mpv reagiert nicht auf SIGTERM – sende SIGKILL");
  mpv.signal(SIGKILL);
  if (waitFeeding(mpv, Clock::now() + limits.killGrace, options.watchdog)) return;
  logf("❌ mpv lebt {} s nach SIGKILL noch – keine Watchdog-Meldungen mehr, der Dienst wird neu gestartet",
       wholeSeconds(limits.killGrace));
  mpv.waitUntil(std::nullopt);
}

}  // namespace

MpvWaitOutcome waitForMpv(ChildProcess& mpv, const std::string& ipcSocketPath, const std::string& videoPath,
                          const MpvWaitOptions& options) {
  const StuckVideoLimits& limits = options.limits;
  if (ipcSocketPath.empty()) {
    while (!waitFeeding(mpv, Clock::now() + limits.pollInterval, options.watchdog)) {
    }
    return MpvWaitOutcome::Ended;
  }

  const Clock::time_point start = Clock::now();
  StuckVideoRule rule(start, limits.patience);
  MpvStatusQuery query(ipcSocketPath, mpv.pid());
  Clock::time_point nextQuestion = start;
  for (;;) {
    if (waitFeeding(mpv, nextQuestion, options.watchdog)) return MpvWaitOutcome::Ended;
    const Clock::time_point asked = Clock::now();
    // The question can take the whole answer timeout, with no feed meanwhile. Without an answer
    // the rule learns nothing new, and its verdict rests on the time gone by.
    if (auto state = query.ask(asked + limits.answerTimeout)) rule.answered(Clock::now(), *state);
    // Counted from the asking, not the answer: asked at 10.0 s and answered at 10.4 s, the next
    // question is due at 11.0 s.
    nextQuestion = asked + limits.pollInterval;

    const Clock::time_point now = Clock::now();
    const StuckVideoRule::Verdict verdict = rule.verdict(now);
    if (verdict == StuckVideoRule::Verdict::Playing) continue;
    if (verdict == StuckVideoRule::Verdict::NoAnswer) {
      logf("⚠️ mpv hängt: keine Antwort auf dem IPC-Socket seit {} s – beende mpv: {}", wholeSeconds(now - start),
           videoPath);
    } else if (std::optional<double> position = rule.position()) {
      logf("⚠️ mpv hängt: Position steht seit {} s bei {:.2f} s – beende mpv: {}", wholeSeconds(now - rule.lastMove()),
           *position, videoPath);
    } else {
      logf("⚠️ mpv hängt: seit {} s kein Bild – beende mpv: {}", wholeSeconds(now - rule.lastMove()), videoPath);
    }
    endStuckMpv(mpv, options);
    return MpvWaitOutcome::EndedStuck;
  }
}

}  // namespace orvanta
