#include "player/shutdown_signals.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

bool waitFor(const std::atomic<int32_t>& flag) {
  for (int i = 0; i < 500 && flag.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return flag.load() == 1;
}

// Runs in a child process, since the watcher changes the process's signal handling for good.
TEST(ShutdownWatcherDeathTest, SignalsSetTheFlagOnceAndNeverKill) {
  EXPECT_EXIT(
      {
        std::atomic<int32_t> flag{0};
        startShutdownWatcher(flag);
        ::kill(::getpid(), SIGTERM);
        if (!waitFor(flag)) std::_Exit(3);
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
