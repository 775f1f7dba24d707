#include "player/shutdown_signals.h"

#include <pthread.h>

#include <cerrno>
#include <thread>

#include "base/log.h"
#include "base/process.h"

namespace orvanta {

std::atomic<int32_t> shutdownRequested{0};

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

void watchShutdownSignals(sigset_t signals, std::atomic<int32_t>& flag, std::stop_source stop) {
  bool logged = false;
  for (;;) {
    int received = 0;
    if (sigwait(&signals, &received) != 0) continue;
    flag.store(1, std::memory_order_seq_cst);
    stop.request_stop();
    // A video started just as the signal arrived must not hold the shutdown up.
    terminateRunningChildren(SIGTERM);
    if (!logged) {
      logged = true;
      logLine("Shutdown angefordert (SIGTERM/SIGINT) – beende Hauptschleife");
    }
  }
}

void startShutdownWatcher(std::atomic<int32_t>& flag, std::stop_source stop) {
  sigset_t signals = blockShutdownSignals();
  std::thread([signals, &flag, stop = std::move(stop)] { watchShutdownSignals(signals, flag, stop); }).detach();
}

}  // namespace orvanta
