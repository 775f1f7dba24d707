#include "video/mpv_ipc.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/unix_socket.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::TempDir;

// Reads a connection until its end.
std::string readToEnd(int fd) {
  std::string all;
  char buffer[256];
  for (;;) {
    auto n = readSome(fd, buffer, sizeof buffer);
    if (!n || *n == 0) return all;
    all.append(buffer, *n);
  }
}

TEST(MpvVideoRotate, SendsTheAngleOfEachOrientationAndLogsIt) {
  struct Case {
    int orientation;
    int angle;
  };
  const std::vector<Case> cases = {{0, 0}, {1, 270}, {2, 180}, {3, 90}};
  TempDir dir;
  MpvIpcPaths paths{.socketPath = dir.file("mpv.sock")};
  auto listener = listenUnixStream(paths.socketPath);
  ASSERT_TRUE(listener) << listener.error().message;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    EXPECT_EQ(mpvVideoRotateAngle(c.orientation), c.angle);

    ::testing::internal::CaptureStderr();
    trySetMpvVideoRotate(c.orientation, paths);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.ends_with(" 🔄 mpv video-rotate auf " + std::to_string(c.angle) + "° gesetzt (display=" +
                              std::to_string(c.orientation) + ")\n"))
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

    // The connection waits in the backlog, already written and closed by the sender.
    auto connection = acceptConnection(listener->get());
    ASSERT_TRUE(connection) << connection.error().message;
    EXPECT_EQ(readToEnd(connection->get()),
              "{\"command\":[\"set_property\",\"video-rotate\"," + std::to_string(c.angle) + "]}\n");
  }
}

TEST(MpvVideoRotate, WithoutARunningMpvNothingHappens) {
  TempDir dir;
  // A leftover socket file whose listener is gone refuses the connection like a missing file.
  std::string leftover = dir.file("leftover.sock");
  ASSERT_TRUE(listenUnixStream(leftover));
  for (const std::string& path : {dir.file("missing.sock"), leftover}) {
    SCOPED_TRACE(path);
    ::testing::internal::CaptureStderr();
    trySetMpvVideoRotate(1, {.socketPath = path});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace
}  // namespace orvanta
