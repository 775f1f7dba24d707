// Videos with the real mpv from Debian (no video output): played, reported, and turned over
// mpv's IPC socket when the orientation changes mid-video.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/executable_search.h"
#include "player_process.h"
#include "socket_peers.h"

namespace orvanta::e2e {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Asks mpv over its IPC socket (a host path) for a property and returns the raw reply line.
std::string queryMpv(const std::string& socketPath, const std::string& property) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "";
  }
  std::string request = R"({"command":["get_property",")" + property + R"("],"request_id":7})" "\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  while (reply.find("\"request_id\":7") == std::string::npos) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return reply;
}

class RealMpvE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!findExecutable("mpv") || !findExecutable("ffmpeg")) GTEST_SKIP() << "mpv or ffmpeg missing";
  }
  // Makes a test clip of `seconds` in the playlist directory.
  void makeClip(const std::string& name, int seconds) {
    std::string dir = sandbox_.dataDir() + "/playlist";
    std::filesystem::create_directories(dir);
    std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=" + std::to_string(seconds) +
                          ":size=160x120:rate=10 -pix_fmt yuv420p " + dir + "/" + name;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::unique_ptr<PlayerProcess> start(const std::string& playlist) {
    std::string path = sandbox_.writeData("playlist/playlist.json", playlist);
    return std::make_unique<PlayerProcess>(
        sandbox_, std::vector<std::string>{"-dir", sandbox_.dataDir() + "/playlist", "-playlist", path},
        std::map<std::string, std::string>{{"ORVANTA_DISPLAY_MPV_VO", "null"},
                                           {"ORVANTA_DISPLAY_CMD_SOCKET", "/tmp/cmd.sock"},
                                           {"ORVANTA_DISPLAY_PLAYBACK_SOCKET", "/tmp/agent.sock"}});
  }
  Sandbox sandbox_;
};

TEST_F(RealMpvE2E, ClipIsPlayedAndReported) {
  makeClip("clip.mp4", 2);
  AgentListener agent(sandbox_.tmpDir() + "/agent.sock");
  auto player = start(R"({"items": [{"id": "clip", "fileName": "clip.mp4", "type": "video"}]})");
  ASSERT_TRUE(agent.waitForLines(1, 60)) << orvanta::testing::slurp(sandbox_.stderrPath());
  player->signalGroup(SIGTERM);
  RunResult r = player->wait(30s);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(agent.fileIds().front(), "clip");
  EXPECT_THAT(r.err, HasSubstr("🎥 mpv beendet\n"));
  // The first run played to its end; only the run that SIGTERM interrupted may report a failure.
  std::string firstRun = r.err.substr(0, r.err.find("🎥 mpv beendet"));
  EXPECT_THAT(firstRun, ::testing::Not(HasSubstr("Video-Abspielen (mpv) fehlgeschlagen"))) << r.err;
}

TEST_F(RealMpvE2E, ReloadDisplayTurnsTheRunningVideo) {
  makeClip("long.mp4", 6);
  auto player = start(R"({"items": [{"id": "long", "fileName": "long.mp4", "type": "video"}]})");
  std::string ipc = sandbox_.tmpDir() + "/orvanta-display-mpv.sock";
  // A running video: mpv answers for its playing position once the file is loaded and playing.
  std::string playing;
  for (int i = 0; i < 300 && playing.find("\"data\"") == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    playing = queryMpv(ipc, "time-pos");
  }
  ASSERT_THAT(playing, HasSubstr("\"data\"")) << playing;
  EXPECT_THAT(queryMpv(ipc, "video-rotate"), HasSubstr("\"data\":0"));
  sandbox_.writeEtc("orientation", "1\n");
  ASSERT_TRUE(sendToSocket(sandbox_.tmpDir() + "/cmd.sock", "{\"command\":\"reload_display\"}\n"));
  ASSERT_TRUE(player->waitForStderr("Command-Socket: reload_display ausgeführt", 10s));
  // The command counts as carried out only once mpv has answered the turn, so mpv is turned by
  // now. A player that wrote the turn and hung up at once could have it dropped unread by mpv.
  ASSERT_TRUE(player->waitForStderr("🔄 mpv video-rotate auf 270° gesetzt (display=1)", 1s));
  std::string after = queryMpv(ipc, "video-rotate");
  player->signalGroup(SIGTERM);
  RunResult r = player->wait(30s);
  EXPECT_THAT(after, HasSubstr("\"data\":270")) << after << "\n" << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace orvanta::e2e
