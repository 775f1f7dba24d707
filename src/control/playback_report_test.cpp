/*
 * Checks playback reports from the formatted time up to delivery through a real Unix socket. Tests
 * that format a time set the zone first, because the text depends on the local time of the
 * process. The delivery tests run without a second thread: the report is sent in full before the
 * listener accepts the connection.
 */
#include "control/playback_report.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using namespace std::chrono;
using orvanta::testing::ScopedTimeZone;
using orvanta::testing::TempDir;

// 2025-05-17 12:03:12 UTC.
constexpr sys_seconds kMay17 = sys_days{year{2025} / May / 17} + hours{12} + minutes{3} + seconds{12};

// A Unix-domain stream socket listening at a path, built from plain POSIX calls so the test does
// not lean on the code it checks.
class Listener {
 public:
  explicit Listener(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is never copied over, so the path stays
    // terminated; a path too long for the field would be cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_.get(), 16) != 0) {
      // Giving up the descriptor is how a failed bind or listen reaches ok(), since the
      // constructor returns nothing.
      fd_.reset();
    }
  }

  [[nodiscard]] bool ok() const { return fd_.valid(); }

  // Accepts one connection and reads it to its end.
  std::string acceptAndReadAll() const {
    // Blocks until a client connects, so a test calls this only after a delivery has succeeded.
    UniqueFd connection(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) return "<accept failed>";
    std::string received;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(connection.get(), buffer, sizeof buffer);
      // Zero means the peer has closed its end. A read error also ends the loop, and the bytes
      // received so far are returned for the caller to compare.
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
    return received;
  }

 private:
  UniqueFd fd_;
};

struct TimeCase {
  const char* zone;
  system_clock::time_point at;
  const char* expected;
};

TEST(FormatPlayedAt, LocalTimeWithTrimmedFractionAndZone) {
  // POSIX zone strings count westward, so their signs are the reverse of those in the output:
  // "XYZ-2" is two hours east and prints "+02:00", while "XYZ+5:30" turns 12:03:12 into 06:33:12
  // with "-05:30".
  const TimeCase cases[] = {
      {"UTC0", kMay17, "2025-05-17T12:03:12Z"},
      {"XYZ-2", kMay17, "2025-05-17T14:03:12+02:00"},
      {"XYZ-2", kMay17 + microseconds{123400}, "2025-05-17T14:03:12.1234+02:00"},
      {"UTC0", kMay17 + milliseconds{120}, "2025-05-17T12:03:12.12Z"},
      {"UTC0", kMay17 + nanoseconds{1}, "2025-05-17T12:03:12.000000001Z"},
      {"UTC0", kMay17 + nanoseconds{999999999}, "2025-05-17T12:03:12.999999999Z"},
      {"XYZ+5:30", kMay17 + milliseconds{500}, "2025-05-17T06:33:12.5-05:30"},
      // Local midnight in the east lies on the previous day in UTC.
      {"XYZ-2", sys_days{year{2025} / May / 16} + hours{22}, "2025-05-17T00:00:00+02:00"},
      // Before the epoch the fraction still counts forward from the whole second.
      {"UTC0", system_clock::time_point{} - milliseconds{250}, "1969-12-31T23:59:59.75Z"},
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    auto text = formatPlayedAt(c.at);
    ASSERT_TRUE(text) << c.expected;
    EXPECT_EQ(*text, c.expected) << "zone " << c.zone;
  }
}


TEST(EncodePlaybackReport, TwoMembersInOrderWithoutBlanks) {
  ScopedTimeZone zone("XYZ-2");
  EXPECT_EQ(encodePlaybackReport("7f3a", kMay17).value(), R"({"fileId":"7f3a","playedAt":"2025-05-17T14:03:12+02:00"})");
  EXPECT_EQ(encodePlaybackReport("a&b", kMay17 + microseconds{123400}).value(),
            R"({"fileId":"a\u0026b","playedAt":"2025-05-17T14:03:12.1234+02:00"})");
}

TEST(MakePlaybackReport, EndsInALineFeedAndLogsNothing) {
  ScopedTimeZone zone("UTC0");
  ::testing::internal::CaptureStderr();
  auto report = makePlaybackReport("/a.sock", "7f3a", kMay17);
  // The capture ends before the ASSERT below, which may leave the test early.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->socketPath, "/a.sock");
  EXPECT_EQ(report->fileId, "7f3a");
  EXPECT_EQ(report->line, "{\"fileId\":\"7f3a\",\"playedAt\":\"2025-05-17T12:03:12Z\"}\n");
}

TEST(DeliverPlaybackReport, AgentReceivesExactlyOneLineThenEndOfStream) {
  TempDir dir;
  const std::string path = dir.file("agent.sock");
  Listener agent(path);
  ASSERT_TRUE(agent.ok());

  const PlaybackReport report{path, "7f3a", "{\"fileId\":\"7f3a\",\"playedAt\":\"2025-05-17T14:03:12+02:00\"}\n"};
  // The connection waits in the listen backlog and the short line in the socket buffer, so this
  // returns before anyone accepts.
  ASSERT_TRUE(deliverPlaybackReport(report, steady_clock::now() + seconds(30)));
  // Reading to the end finishes only because the delivery has closed its connection; an open one
  // would block here.
  EXPECT_EQ(agent.acceptAndReadAll(), report.line);
}

TEST(DeliverPlaybackReport, MissingAgentGivesTheDialFailureWithoutLogging) {
  TempDir dir;
  const std::string path = dir.file("no-agent.sock");
  ::testing::internal::CaptureStderr();
  auto delivered = deliverPlaybackReport(PlaybackReport{path, "7f3a", "{}\n"}, steady_clock::now() + seconds(30));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(delivered);
  // Nothing exists at the path, so connect fails at once instead of using up the 30 seconds. The
  // full text is compared because it is also the log line.
  EXPECT_EQ(delivered.error().message, "playback notify dial: dial unix " + path + ": no such file or directory");
}

}  // namespace
}  // namespace orvanta
