#include "player/shutdown_signals.h"

#include <pthread.h>

#include <cerrno>
#include <thread>

#include "base/log.h"
#include "base/process.h"

namespace orvanta {

sigset_t blockShutdownSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A peer that closes its end of a socket must never kill the player.
  ::signal(SIGPIPE, SIG_IGN);
  return set;
}

void watchShutdownSignals(sigset_t signals, LoopRequests& requests) {
  bool logged = false;
  for (;;) {
    int received = 0;
    if (sigwait(&signals, &received) != 0) continue;
    requests.requestShutdown();
    // A video started just as the signal arrived must not hold the shutdown up.
    terminateRunningChildren(SIGTERM);
    if (!logged) {
      logged = true;
      logLine("Shutdown angefordert (SIGTERM/SIGINT) – beende Hauptschleife");
    }
  }
}

void startShutdownWatcher(LoopRequests& requests) {
  sigset_t signals = blockShutdownSignals();
  std::thread([signals, &requests] { watchShutdownSignals(signals, requests); }).detach();
}

}  // namespace orvanta
