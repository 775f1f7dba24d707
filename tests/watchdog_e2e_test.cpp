// The service manager's side of the player: READY once it draws, keep-alive messages while it
// shows pictures, the black screen or a video, and a stuck mpv ended without holding the player.
#include <sys/stat.h>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player_process.h"
#include "socket_peers.h"
#include "testing/notify_listener.h"

namespace orvanta::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A fake mpv that becomes the IPC stand-in with `playing` (SECONDS POSITION [FLAGS]).
void writePlayingMpv(const Sandbox& sandbox, const std::string& playing) {
  std::string path = sandbox.writeData(
      "bin/mpv", std::string("#!/bin/sh\nipc=-\nfor a in \"$@\"; do case \"$a\" in --input-ipc-server=*) "
                             "ipc=${a#--input-ipc-server=};; esac; done\nexec '") +
                     ORVANTA_FAKE_MPV_IPC + "' \"$ipc\" " + playing + "\n");
  ::chmod(path.c_str(), 0755);
}

std::map<std::string, std::string> managedEnv(const Sandbox& sandbox, const std::string& notifySocket) {
  return {{"PATH", sandbox.dataDir() + "/bin:/usr/bin:/bin"},
          {"ORVANTA_DISPLAY_MPV_VO", "null"},
          {"ORVANTA_DISPLAY_CMD_SOCKET", "/tmp/cmd.sock"},
          {"ORVANTA_DISPLAY_PLAYBACK_SOCKET", "/tmp/agent.sock"},
          {"NOTIFY_SOCKET", notifySocket},
          // A keep-alive at least every 200 ms.
          {"WATCHDOG_USEC", "600000"}};
}

long countOf(const std::vector<std::string>& messages, const std::string& message) {
  return std::count(messages.begin(), messages.end(), message);
}

TEST(WatchdogE2E, ReadyOnceWhenALoopDrawsThenKeepAlives) {
  struct Case {
    const char* name;
    const char* playlist;
    bool commandSocket;  // opened before READY
  } cases[] = {
      {"pictures", R"({"duration": 1, "items": [{"id": "a", "fileName": "a.png"}]})", true},
      {"a first video", R"({"items": [{"id": "v", "fileName": "v.mp4", "type": "video"}]})", true},
      {"empty playlist", R"({"items": []})", false},
      {"nothing loads", R"({"items": [{"id": "x", "fileName": "missing.png"}]})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    writePlayingMpv(sandbox, "forever moving");
    orvanta::testing::NotifyListener manager(sandbox.dataDir() + "/notify");
    PlayerProcess player(sandbox, playlistWithGreyPicture(sandbox, c.playlist), managedEnv(sandbox, manager.path()));
    std::vector<std::string> messages = manager.receive(30s, "READY=1");
    ASSERT_THAT(messages, Contains("READY=1"));
    EXPECT_EQ(countOf(messages, "WATCHDOG=1"), 0) << "the watchdog starts with READY";
    struct stat status {};
    EXPECT_EQ(::stat((sandbox.tmpDir() + "/cmd.sock").c_str(), &status) == 0, c.commandSocket);

    // Pictures, the black screen or a video that plays: the keep-alives come all the while.
    messages = manager.receive(2s);
    EXPECT_GE(countOf(messages, "WATCHDOG=1"), 3);
    EXPECT_EQ(countOf(messages, "READY=1"), 0);
    player.signalGroup(SIGTERM);
    RunResult r = player.wait(30s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("mpv hängt")));
  }
}

TEST(WatchdogE2E, AStuckMpvIsEndedUnreportedAndTheNextItemFollows) {
  Sandbox sandbox;
  writePlayingMpv(sandbox, "forever frozen");
  orvanta::testing::NotifyListener manager(sandbox.dataDir() + "/notify");
  AgentListener agent(sandbox.tmpDir() + "/agent.sock");
  PlayerProcess player(sandbox,
                       playlistWithGreyPicture(sandbox, R"({"duration": 1, "items": [
      {"id": "v", "fileName": "v.mp4", "type": "video"}, {"id": "a", "fileName": "a.png"}]})"),
                       managedEnv(sandbox, manager.path()));
  ASSERT_THAT(manager.receive(30s, "READY=1"), Contains("READY=1"));
  // The position stands from the first answer on: after 20 s and a frame, mpv is ended.
  std::vector<std::string> whileStuck = manager.receive(19s);
  ASSERT_TRUE(player.waitForStderr("⚠️ mpv hängt: Position steht seit ", 60s));
  EXPECT_GE(countOf(whileStuck, "WATCHDOG=1"), 50) << "fed every 100 ms or so while mpv hung";
  ASSERT_TRUE(agent.waitForLines(1, 30));
  player.signalGroup(SIGTERM);
  RunResult r = player.wait(30s);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(agent.fileIds().at(0), "a") << "the stuck video is not reported";
  EXPECT_THAT(agent.fileIds(), Not(Contains("v")));
  EXPECT_THAT(r.err, ::testing::ContainsRegex("mpv hängt: Position steht seit [0-9]+ s bei 1\\.50 s – beende mpv: "
                                              ".*/v\\.mp4\n"));
  EXPECT_THAT(r.err, HasSubstr("🎥 mpv beendet\n"));
}

}  // namespace
}  // namespace orvanta::e2e
