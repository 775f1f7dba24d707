#include "player/shutdown_signals.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

bool waitFor(const LoopRequests& requests) {
  for (int i = 0; i < 500 && !requests.shuttingDown(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return requests.shuttingDown();
}

// Runs in a child process, since the watcher changes the process's signal handling for good.
TEST(ShutdownWatcherDeathTest, SignalsPostTheShutdownOnceAndNeverKill) {
  EXPECT_EXIT(
      {
        LoopRequests requests;
        const std::stop_token decode = requests.shutdownToken();
        startShutdownWatcher(requests);
        ::kill(::getpid(), SIGTERM);
        if (!waitFor(requests)) std::_Exit(3);
        if (!decode.stop_requested()) std::_Exit(6);  // work under way is told at once
        // Later signals are swallowed, and a write to a closed pipe does not kill either.
        ::kill(::getpid(), SIGINT);
        ::kill(::getpid(), SIGTERM);
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(4);
        ::close(fds[0]);
        if (::write(fds[1], "x", 1) != -1) std::_Exit(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(7), "^[0-9/]+ [0-9:]+ Shutdown angefordert \\(SIGTERM/SIGINT\\) – beende Hauptschleife\n$");
}

}  // namespace
}  // namespace orvanta
