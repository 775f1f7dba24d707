#include "video/mpv_ipc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/unix_socket.h"
#include "base/unique_fd.h"
#include "testing/stalled_listener.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::TempDir;

// A stand-in for mpv's IPC server that serves one connection on a thread of its own the way mpv
// does: it first writes an event, and drops the client without reading on when that write
// fails; then it reads the client's lines and, by `Answering`, answers them in order.
class FakeMpvIpc {
 public:
  enum class Answering {
    /// Each command line gets an event and then the next of `errors` as its answer.
    InOrder,
    /// Every command is read and none answered; the connection ends when the client leaves.
    Never,
    /// Every command is read, then the connection is closed without an answer.
    HangUp,
  };

  FakeMpvIpc(const std::string& path, std::vector<std::string> errors, Answering answering = Answering::InOrder)
      : listener_(listenUnixStream(path)), errors_(std::move(errors)), answering_(answering) {
    if (listener_) thread_ = std::thread([this] { serve(); });
  }
  FakeMpvIpc(const FakeMpvIpc&) = delete;
  FakeMpvIpc& operator=(const FakeMpvIpc&) = delete;
  ~FakeMpvIpc() { finish(); }

  [[nodiscard]] bool ok() const { return listener_.has_value(); }

  /// Waits for the connection to end and returns the client's lines; "<dropped>" when the
  /// client had gone before the first event could be written.
  std::string received() {
    finish();
    return received_;
  }

 private:
  void finish() {
    if (thread_.joinable()) thread_.join();
  }

  void serve() {
    auto connection = acceptConnection(listener_->get());
    if (!connection) return;
    const int fd = connection->get();
    // mpv writes its events as they come, before it looks at what a new client sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!sendAll(fd, "{\"event\":\"playback-restart\"}\n")) {
      received_ = "<dropped>";
      return;
    }
    size_t answered = 0;
    char buffer[256];
    for (;;) {
      auto n = readSome(fd, buffer, sizeof buffer);
      if (!n || *n == 0) return;
      received_.append(buffer, *n);
      const auto lines = static_cast<size_t>(std::ranges::count(received_, '\n'));
      if (answering_ == Answering::HangUp && lines == errors_.size()) return;
      for (; answering_ == Answering::InOrder && answered < lines && answered < errors_.size(); ++answered) {
        const std::string answer = "{\"event\":\"video-reconfig\"}\n{\"data\":null,\"request_id\":0,\"error\":\"" +
                                   errors_[answered] + "\"}\n";
        if (!sendAll(fd, answer)) return;
      }
    }
  }

  Result<UniqueFd> listener_;
  std::vector<std::string> errors_;
  Answering answering_;
  std::string received_;  // written by the thread until it has been joined
  std::thread thread_;
};

std::string turnLine(Orientation orientation) {
  return "{\"command\":[\"script-message\",\"qr_overlay-orientation\",\"" +
         std::to_string(quarterTurns(orientation)) + "\"]}\n";
}

TEST(TurnRunningVideo, SendsTheAngleOfEachOrientationAndLogsItOnceMpvAnswered) {
  TempDir dir;
  for (int turns = 0; turns < 4; ++turns) {
    SCOPED_TRACE(turns);
    const Orientation orientation = orientationFromQuarterTurns(turns).value();
    const std::string angle = std::to_string(drawingAngle(orientation));
    MpvIpcPaths paths{.socketPath = dir.file("mpv" + std::to_string(turns) + ".sock")};
    FakeMpvIpc mpv(paths.socketPath, {"success", "success"});
    ASSERT_TRUE(mpv.ok());
    ::testing::internal::CaptureStderr();
    turnRunningVideo(orientation, "/media/clip.mp4", paths);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.ends_with(" 🔄 mpv video-rotate auf " + angle + "° gesetzt (display=" + std::to_string(turns) +
                              ")\n"))
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    // Hanging up right after writing would have had the commands dropped unread.
    EXPECT_EQ(mpv.received(),
              "{\"command\":[\"set_property\",\"video-rotate\"," + angle + "]}\n" + turnLine(orientation));
  }
}

TEST(TurnRunningVideo, PreRotatedVideoKeepsItsRotationWhileTheOverlayIsToldTheOrientation) {
  TempDir dir;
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
  int served = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video);
    const std::string told = turnLine(c.orientation);
    EXPECT_EQ(videoTurnMessages(c.orientation, c.video), c.rotation + told);
    MpvIpcPaths paths{.socketPath = dir.file("mpv" + std::to_string(served++) + ".sock")};
    FakeMpvIpc mpv(paths.socketPath, std::vector<std::string>(c.rotation.empty() ? 1 : 2, "success"));
    ASSERT_TRUE(mpv.ok());
    ::testing::internal::CaptureStderr();
    turnRunningVideo(c.orientation, c.video, paths);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("video-rotate auf") != std::string::npos, !c.rotation.empty()) << log;
    EXPECT_EQ(mpv.received(), c.rotation + told);
  }
}

TEST(TurnRunningVideo, ATurnMpvRefusedOrLeftUnansweredIsLoggedAsSuchNeverAsDone) {
  TempDir dir;
  using Answering = FakeMpvIpc::Answering;
  struct Case {
    const char* name;
    std::vector<std::string> errors;
    Answering answering;
    std::string logged;
  } cases[] = {
      {"rotation refused", {"property unavailable", "success"}, Answering::InOrder,
       "mpv IPC video-rotate: property unavailable\n"},
      {"overlay refused", {"success", "invalid parameter"}, Answering::InOrder,
       "mpv IPC qr_overlay-orientation: invalid parameter\n"},
      {"hung up", {"", ""}, Answering::HangUp,
       "mpv IPC video-rotate: keine Antwort: connection closed before the answer\n"},
      {"never answered", {"", ""}, Answering::Never,
       "mpv IPC video-rotate: keine Antwort: read: connection timed out\n"},
  };
  int served = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MpvIpcPaths paths{.socketPath = dir.file("mpv" + std::to_string(served++) + ".sock")};
    FakeMpvIpc mpv(paths.socketPath, c.errors, c.answering);
    ASSERT_TRUE(mpv.ok());
    ::testing::internal::CaptureStderr();
    turnRunningVideo(Orientation::Clockwise90, "/media/clip.mp4", paths);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(log.find("gesetzt") != std::string::npos, c.errors.front() == "success") << log;
    EXPECT_EQ(mpv.received(), videoTurnMessages(Orientation::Clockwise90, "/media/clip.mp4"));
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
