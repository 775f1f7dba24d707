/*
 * Runs the reading of the service manager's environment variables through a table of set-ups, then
 * checks the feed interval that a notifier derives from each result. No message is sent, so the
 * socket path need not exist.
 */
#include "base/service_notifier.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/scoped_env.h"

namespace orvanta {
namespace {

using namespace std::chrono_literals;

TEST(ServiceNotifierTest, ReadsTheLinkTheManagerSetUp) {
  // The watchdog applies only if WATCHDOG_PID is unset or names this process, so one case needs
  // the real process id.
  const std::string self = std::to_string(::getpid());
  struct Case {
    const char* name;
    const char* socket;  // nullptr: unset
    const char* usec;
    std::string pid;
    bool notify;
    std::optional<std::chrono::microseconds> period;
  } cases[] = {
      {"started by hand", nullptr, nullptr, "", false, std::nullopt},
      {"notify without a watchdog", "/run/notify", nullptr, "", true, std::nullopt},
      {"the unit's 30 s", "/run/notify", "30000000", "", true, 30s},
      {"a period beyond 32 bits of microseconds", "/run/notify", "5000000000", self, true, 5000s},
      {"a watchdog meant for another process", "/run/notify", "30000000", "1", true, std::nullopt},
      {"a watchdog without a socket to feed", nullptr, "30000000", "", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvanta::testing::ScopedEnv env;
    // Variables a case leaves out are unset explicitly, or values from the test's own surroundings
    // would decide the result.
    if (c.socket != nullptr) env.set("NOTIFY_SOCKET", c.socket); else env.unset("NOTIFY_SOCKET");
    if (c.usec != nullptr) env.set("WATCHDOG_USEC", c.usec); else env.unset("WATCHDOG_USEC");
    if (!c.pid.empty()) env.set("WATCHDOG_PID", c.pid); else env.unset("WATCHDOG_PID");
    ServiceManagerLink link = readServiceManagerLink();
    EXPECT_EQ(link.notify, c.notify);
    // 5000000000 us is above 4294967295, the largest 32-bit value, so a narrowed period would not
    // compare equal to 5000 s.
    EXPECT_EQ(link.watchdogPeriod, c.period);
    // A waiting caller feeds at least every sixth of the period.
    ServiceNotifier notifier(link);
    if (c.period) {
      // For 30 s this is 5000 ms; for 5000 s the division truncates to 833333 ms.
      EXPECT_EQ(notifier.feedInterval(), std::chrono::duration_cast<std::chrono::milliseconds>(*c.period / 6));
    } else {
      EXPECT_EQ(notifier.feedInterval(), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace orvanta
