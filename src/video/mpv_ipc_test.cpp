#include "video/mpv_ipc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/unix_socket.h"
#include "testing/stalled_listener.h"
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

TEST(TurnRunningVideo, SendsTheAngleOfEachOrientationAndLogsIt) {
  TempDir dir;
  MpvIpcPaths paths{.socketPath = dir.file("mpv.sock")};
  auto listener = listenUnixStream(paths.socketPath);
  ASSERT_TRUE(listener) << listener.error().message;
  for (int turns = 0; turns < 4; ++turns) {
    SCOPED_TRACE(turns);
    const Orientation orientation = orientationFromQuarterTurns(turns).value();
    const std::string angle = std::to_string(drawingAngle(orientation));
    ::testing::internal::CaptureStderr();
    turnRunningVideo(orientation, "/media/clip.mp4", paths);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.ends_with(" 🔄 mpv video-rotate auf " + angle + "° gesetzt (display=" + std::to_string(turns) +
                              ")\n"))
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

    // The connection waits in the backlog, already written and closed by the sender.
    auto connection = acceptConnection(listener->get());
    ASSERT_TRUE(connection) << connection.error().message;
    EXPECT_EQ(readToEnd(connection->get()), "{\"command\":[\"set_property\",\"video-rotate\"," + angle +
                                                "]}\n{\"command\":[\"script-message\",\"qr_overlay-orientation\",\"" +
                                                std::to_string(turns) + "\"]}\n");
  }
}

TEST(TurnRunningVideo, PreRotatedVideoKeepsItsRotationWhileTheOverlayIsToldTheOrientation) {
  TempDir dir;
  MpvIpcPaths paths{.socketPath = dir.file("mpv.sock")};
  auto listener = listenUnixStream(paths.socketPath);
  ASSERT_TRUE(listener) << listener.error().message;
  struct Case {
    const char* video;
    Orientation orientation;
    std::string rotation;  // the set_property line, or "" when the rotation stays
  } cases[] = {
      {"/media/promo_1.mp4", Orientation::Clockwise90, ""},
      {"/media/PROMO_3.MOV", Orientation::Clockwise180, ""},
      {"/media/promo_2.mp4", Orientation::Upright, ""},
      {"/media/promo_10.mp4", Orientation::Clockwise90, "{\"command\":[\"set_property\",\"video-rotate\",270]}\n"},
      {"/media/promo.mp4", Orientation::Clockwise270, "{\"command\":[\"set_property\",\"video-rotate\",90]}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video);
    const std::string told = "{\"command\":[\"script-message\",\"qr_overlay-orientation\",\"" +
                             std::to_string(quarterTurns(c.orientation)) + "\"]}\n";
    EXPECT_EQ(videoTurnMessages(c.orientation, c.video), c.rotation + told);
    ::testing::internal::CaptureStderr();
    turnRunningVideo(c.orientation, c.video, paths);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("video-rotate auf") != std::string::npos, !c.rotation.empty()) << log;
    auto connection = acceptConnection(listener->get());
    ASSERT_TRUE(connection) << connection.error().message;
    EXPECT_EQ(readToEnd(connection->get()), c.rotation + told);
  }
}

TEST(TurnRunningVideo, WithoutARunningMpvNothingHappens) {
  TempDir dir;
  // A leftover socket file whose listener is gone refuses the connection like a missing file.
  std::string leftover = dir.file("leftover.sock");
  ASSERT_TRUE(listenUnixStream(leftover));
  // A link planted at the path is not followed to the socket it names.
  std::string elsewhere = dir.file("elsewhere.sock");
  auto other = listenUnixStream(elsewhere);
  ASSERT_TRUE(other);
  std::string link = dir.file("link.sock");
  ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
  // A listener that takes no connection (its backlog of one is full) must not hold the caller.
  std::string full = dir.file("full.sock");
  orvanta::testing::StalledListener stalled(full);
  ASSERT_TRUE(stalled.ok());

  for (const std::string& path : {dir.file("missing.sock"), leftover, link, full}) {
    SCOPED_TRACE(path);
    ::testing::internal::CaptureStderr();
    turnRunningVideo(Orientation::Clockwise90, "/media/clip.mp4", {.socketPath = path});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  ASSERT_EQ(::fcntl(other->get(), F_SETFL, O_NONBLOCK), 0);
  EXPECT_FALSE(acceptConnection(other->get())) << "nothing reached the socket behind the link";
}

}  // namespace
}  // namespace orvanta
