#include "control/playback_reporter.h"

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/unix_socket.h"
#include "testing/stalled_listener.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using orvanta::testing::ScopedTimeZone;
using orvanta::testing::TempDir;

// Long enough that a test which waits this long has hung.
constexpr auto kHang = 30s;

PlaybackReport reportFor(const std::string& fileId) { return PlaybackReport{"/agent.sock", fileId, fileId + "\n"}; }

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A playback agent in memory that is down or up, records the ids it receives and can hold a
// delivery until released.
class FakeAgent {
 public:
  Status deliver(const PlaybackReport& report, std::chrono::steady_clock::time_point) {
    std::unique_lock lock(mu_);
    ++attempts_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holding_; });
    if (!up_) return fail("playback notify dial: dial unix /agent.sock: connection refused");
    received_.push_back(report.fileId);
    changed_.notify_all();
    return {};
  }

  void setUp(bool up) { set(up_, up); }
  void setHolding(bool holding) { set(holding_, holding); }

  // Waits until at least `n` deliveries were tried.
  void waitForAttempts(int n) {
    std::unique_lock lock(mu_);
    ASSERT_TRUE(changed_.wait_for(lock, kHang, [&] { return attempts_ >= n; }));
  }

  // Waits until `n` reports arrived and returns their ids.
  std::vector<std::string> waitForReceived(size_t n) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, kHang, [&] { return received_.size() >= n; });
    return received_;
  }

  std::vector<std::string> received() {
    std::lock_guard lock(mu_);
    return received_;
  }

  PlaybackReporterOptions options() {
    PlaybackReporterOptions options;
    options.firstBackoff = 1ms;
    options.maxBackoff = 4ms;
    options.shutdownBudget = kHang;
    options.deliver = [this](const PlaybackReport& report, auto deadline) { return deliver(report, deadline); };
    return options;
  }

 private:
  void set(bool& flag, bool value) {
    std::lock_guard lock(mu_);
    flag = value;
    changed_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable changed_;
  bool up_ = false;
  bool holding_ = false;
  int attempts_ = 0;
  std::vector<std::string> received_;
};

TEST(PlaybackReporter, AgentDownThenBackReceivesTheQueuedReportsInOrderOnConnectionsOfTheirOwn) {
  TempDir dir;
  const std::string path = dir.file("agent.sock");
  ScopedTimeZone zone("UTC0");
  const auto at = std::chrono::sys_days{std::chrono::year{2025} / 5 / 17} + 12h;

  // The real delivery, counting the tries made while the agent is away.
  FakeAgent tries;
  PlaybackReporterOptions options = tries.options();
  options.deliver = [&tries](const PlaybackReport& report, auto deadline) {
    Status delivered = deliverPlaybackReport(report, deadline);
    if (!delivered) (void)tries.deliver(report, deadline);
    return delivered;
  };
  ::testing::internal::CaptureStderr();
  std::vector<std::string> lines;
  {
    PlaybackReporter reporter(options);
    for (int i = 0; i < 5; ++i) {
      reporter.notifyPlaybackEnded(path, "id" + std::to_string(i), at + std::chrono::milliseconds(i));
      lines.push_back("{\"fileId\":\"id" + std::to_string(i) + "\",\"playedAt\":\"2025-05-17T12:00:00" +
                      (i == 0 ? "" : ".00" + std::to_string(i)) + "Z\"}\n");
    }
    tries.waitForAttempts(3);

    // The agent comes back in one step: bound and listening beside the path, then moved there.
    auto agent = listenUnixStream(path + ".new");
    ASSERT_TRUE(agent) << agent.error().message;
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
    for (const std::string& expected : lines) {
      auto connection = acceptConnection(agent->get());
      ASSERT_TRUE(connection);
      std::string received;
      char buffer[256];
      for (auto n = readSome(connection->get(), buffer, sizeof buffer); n && *n > 0;
           n = readSome(connection->get(), buffer, sizeof buffer)) {
        received.append(buffer, *n);
      }
      EXPECT_EQ(received, expected);
    }
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Retries of one failure are not logged again.
  EXPECT_EQ(count(log, " playback notify dial: dial unix " + path + ": no such file or directory\n"), 1u) << log;
  EXPECT_EQ(count(log, "\n"), 1u) << log;
}

TEST(PlaybackReporter, FullQueueDropsTheOldestWaitingReportWithOneLineUntilAReportGetsThrough) {
  FakeAgent agent;
  agent.setUp(true);
  PlaybackReporterOptions options = agent.options();
  options.capacity = 3;
  ::testing::internal::CaptureStderr();
  {
    PlaybackReporter reporter(options);
    // Each round: the first report is held on its way out while the others fill the queue.
    auto round = [&](std::vector<std::string> ids, int attemptsBefore) {
      agent.setHolding(true);
      reporter.enqueue(reportFor(ids.front()));
      agent.waitForAttempts(attemptsBefore + 1);
      for (size_t i = 1; i < ids.size(); ++i) reporter.enqueue(reportFor(ids[i]));
      agent.setHolding(false);
    };
    round({"r1", "r2", "r3", "r4", "r5"}, 0);
    EXPECT_EQ(agent.waitForReceived(3), (std::vector<std::string>{"r1", "r4", "r5"}));
    // A second flood drops again, and says so again.
    round({"r6", "r7", "r8", "r9"}, 3);
    EXPECT_EQ(agent.waitForReceived(6), (std::vector<std::string>{"r1", "r4", "r5", "r6", "r8", "r9"}));
    reporter.finish();
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string dropped = " playback: Warteschlange voll – ältester Bericht verworfen (fileId=";
  EXPECT_EQ(count(log, dropped), 2u) << log;
  EXPECT_NE(log.find(dropped + "r2)\n"), std::string::npos) << log;
  EXPECT_NE(log.find(dropped + "r7)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("9 erstellt, 6 zugestellt, 3 verworfen, 0 nicht zugestellt\n"), std::string::npos) << log;
}

TEST(PlaybackReporter, NothingIsReportedWithoutASocketPathOrAnId) {
  FakeAgent agent;
  agent.setUp(true);
  PlaybackReporter reporter(agent.options());
  struct Case {
    std::string socketPath;
    std::string fileId;
  } cases[] = {{"", "7f3a"}, {"/a.sock", ""}, {"", ""}, {"/a.sock", "last"}};
  for (const Case& c : cases) reporter.notifyPlaybackEnded(c.socketPath, c.fileId, std::chrono::system_clock::now());
  // Reports go out in order, so one made of the first three would arrive before "last".
  EXPECT_EQ(agent.waitForReceived(1), std::vector<std::string>{"last"});
}

TEST(PlaybackReporter, FinishTriesTheQueuedReportsOnceMore) {
  FakeAgent agent;
  PlaybackReporterOptions options = agent.options();
  // After the first failure only the last pass can deliver.
  options.firstBackoff = options.maxBackoff = std::chrono::hours(1);
  ::testing::internal::CaptureStderr();
  PlaybackReporter reporter(options);
  for (const char* id : {"a", "b", "c"}) reporter.enqueue(reportFor(id));
  agent.waitForAttempts(1);
  agent.setUp(true);
  reporter.finish();
  EXPECT_EQ(agent.received(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "playback: Berichte bei Ende – 3 erstellt, 3 zugestellt, 0 verworfen, 0 nicht zugestellt\n"),
            std::string::npos);
}

TEST(PlaybackReporter, FinishGivesUpOnADeliveryThatOutlastsTheBudget) {
  FakeAgent agent;
  PlaybackReporterOptions options = agent.options();
  options.shutdownBudget = 10ms;
  PlaybackReporter reporter(options);
  agent.setUp(true);
  agent.setHolding(true);
  reporter.enqueue(reportFor("stuck"));
  agent.waitForAttempts(1);
  // Returns although the delivery still hangs.
  reporter.finish();
  EXPECT_TRUE(agent.received().empty());
  agent.setHolding(false);
}

TEST(PlaybackReporter, TheLastPassEndsWithinItsBudgetAgainstAnAgentThatNeverAccepts) {
  TempDir dir;
  const std::string socket = dir.file("agent.sock");
  PlaybackReporterOptions options;
  options.attemptTimeout = kHang;  // a delivery under way outlasts any wait for it
  options.shutdownBudget = 200ms;
  std::mutex mu;
  std::condition_variable started;
  int attempts = 0;
  options.deliver = [&](const PlaybackReport& report, std::chrono::steady_clock::time_point deadline) {
    {
      std::lock_guard lock(mu);
      ++attempts;
    }
    started.notify_all();
    return deliverPlaybackReport(report, deadline);
  };
  ::testing::internal::CaptureStderr();
  PlaybackReporter reporter(options);
  // Declared after the reporter, so it closes first and the connect under way fails at once.
  orvanta::testing::StalledListener agent(socket);
  ASSERT_TRUE(agent.ok());
  for (const char* id : {"a", "b", "c"}) reporter.notifyPlaybackEnded(socket, id, std::chrono::system_clock::now());
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(started.wait_for(lock, kHang, [&] { return attempts >= 1; }));
  }
  // The pass starts while the first delivery waits for the agent; the owner goes on meanwhile.
  reporter.startLastPass();
  const auto start = std::chrono::steady_clock::now();
  reporter.finish();
  const auto waited = std::chrono::steady_clock::now() - start;
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_LT(waited, kHang / 3) << "finish waited for the delivery under way";
  EXPECT_NE(log.find("playback: Berichte bei Ende – 3 erstellt, 0 zugestellt, 0 verworfen, 3 nicht zugestellt\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace orvanta
