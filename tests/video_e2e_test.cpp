// Video items with a stand-in for mpv: the display is handed over and taken back only where
// needed, every video is reported, SIGTERM during a video ends both in order, and whatever
// someone else put first at the player's paths in the shared /tmp neither holds it nor is
// written through.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player_process.h"
#include "qr/qr_encode.h"
#include "socket_peers.h"

namespace orvanta::e2e {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A fake mpv: records its arguments, runs the data directory's "during-video" script once when
// there is one, plays for `seconds`, exits 0 (or on SIGTERM).
void writeFakeMpv(const Sandbox& sandbox, const std::string& seconds) {
  const std::string data = sandbox.dataDir();
  std::string path = sandbox.writeData(
      "bin/mpv", "#!/bin/sh\necho \"$@\" >> " + data + "/mpv-calls\nif [ -f " + data + "/during-video ]; then sh " +
                     data + "/during-video; rm " + data + "/during-video; fi\nsleep " + seconds + " &\nwait $!\n");
  ::chmod(path.c_str(), 0755);
}

std::map<std::string, std::string> videoEnv(const Sandbox& sandbox) {
  return {{"PATH", sandbox.dataDir() + "/bin:/usr/bin:/bin"},
          {"ORVANTA_DISPLAY_MPV_VO", "null"},
          {"ORVANTA_DISPLAY_DEBUG", "1"},
          {"ORVANTA_DISPLAY_CMD_SOCKET", "/tmp/cmd.sock"},
          {"ORVANTA_DISPLAY_PLAYBACK_SOCKET", "/tmp/agent.sock"}};
}

TEST(VideoE2E, ImageVideoVideoImageTakesTheDisplayBackOnlyAfterTheSecondVideo) {
  Sandbox sandbox;
  writeFakeMpv(sandbox, "0.3");
  AgentListener agent(sandbox.tmpDir() + "/agent.sock");
  PlayerProcess player(sandbox,
                       playlistWithGreyPicture(sandbox, R"({"duration": 1, "items": [{"id": "i1", "fileName": "a.png"},
      {"id": "v1", "fileName": "v1.mp4", "type": "video", "qrCode": "q"}, {"id": "v2", "fileName": "v2.mp4", "type": "video"},
      {"id": "i2", "fileName": "a.png"}]})"),
                       videoEnv(sandbox));
  ASSERT_TRUE(agent.waitForLines(4, 60));
  player.signal(SIGTERM);
  RunResult r = player.wait(30s);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(agent.fileIds(), ::testing::IsSupersetOf({"i1", "v1", "v2", "i2"}));
  std::string debug = orvanta::testing::slurp(sandbox.tmpDir() + "/quovix-debug.log");
  EXPECT_THAT(debug, HasSubstr("Nach Video: current=2, next=3, skipSDL=true"));
  EXPECT_THAT(debug, HasSubstr("Nach Video: current=3, next=0, skipSDL=false"));
  EXPECT_THAT(debug, HasSubstr("Nach Video-Reload: textures=4, images=4, videos=4"));
  EXPECT_THAT(r.err, HasSubstr("playback: Video zu Ende → sende media_played an Agent (fileId=v1)\n"));
  std::string calls = orvanta::testing::slurp(sandbox.dataDir() + "/mpv-calls");
  EXPECT_THAT(calls, HasSubstr(sandbox.dataDir() + "/playlist/v1.mp4"));
  EXPECT_THAT(calls, HasSubstr("--input-ipc-server=/tmp/orvanta-display-mpv.sock"));
}

TEST(VideoE2E, ReloadDuringAVideoTakesEffectAfterIt) {
  Sandbox sandbox;
  writeFakeMpv(sandbox, "1.5");
  AgentListener agent(sandbox.tmpDir() + "/agent.sock");
  PlayerProcess player(sandbox,
                       playlistWithGreyPicture(sandbox, R"({"items": [{"id": "v1", "fileName": "v1.mp4", "type": "video"},
      {"id": "v2", "fileName": "v2.mp4", "type": "video"}]})"),
                       videoEnv(sandbox));
  ASSERT_TRUE(player.waitForStderr("🎥 Display freigegeben – starte mpv", 30s));
  sandbox.writeData("playlist/playlist.json", R"({"duration": 1, "items": [{"id": "n1", "fileName": "a.png"}]})");
  ASSERT_TRUE(waitForSocket(sandbox.tmpDir() + "/cmd.sock", 10));
  ASSERT_TRUE(sendToSocket(sandbox.tmpDir() + "/cmd.sock", "{\"command\":\"reload_playlist\"}\n"));
  ASSERT_TRUE(agent.waitForLines(2, 30));
  player.signalGroup(SIGTERM);
  RunResult r = player.wait(30s);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> ids = agent.fileIds();
  EXPECT_EQ(ids[0], "v1");
  EXPECT_EQ(ids[1], "n1");
  EXPECT_THAT(r.err, HasSubstr("📋 Playlist-Metadaten neu geladen (ohne Texturen): 1 Items\n"));
  EXPECT_THAT(orvanta::testing::slurp(sandbox.tmpDir() + "/quovix-debug.log"), HasSubstr("skipSDL=false"));
}

TEST(VideoE2E, SigtermDuringAVideoEndsMpvThenThePlayer) {
  Sandbox sandbox;
  writeFakeMpv(sandbox, "30");
  PlayerProcess player(sandbox,
                       playlistWithGreyPicture(sandbox, R"({"items": [{"id": "v", "fileName": "v.mp4", "type": "video"}]})"),
                       videoEnv(sandbox));
  ASSERT_TRUE(player.waitForStderr("🎥 Display freigegeben – starte mpv", 30s));
  std::this_thread::sleep_for(300ms);
  // The service manager signals the whole group: mpv must not have inherited the player's
  // blocked SIGTERM, or the player would wait for it for ever.
  player.signalGroup(SIGTERM);
  RunResult r = player.wait(20s);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0) << r.err;
  // A report task may still log after the end line; the end line itself must be there.
  EXPECT_THAT(r.err, HasSubstr("Slideshow beendet\n"));
}

TEST(VideoE2E, PlantsInTheSharedTmpAreReplacedNeverWrittenThroughAndNeverHoldThePlayer) {
  enum class Plant {
    Fifo,
    HardLink,         // to a file of someone else's
    OlderCode,        // a QR code file of another content
    FifoDuringVideo,  // put there by the fake mpv while the first video plays
    CodeChanged,      // the item's QR content changes under the same id on a reload
  };
  struct Case {
    const char* name;
    const char* file;  // in /tmp
    Plant plant;
  } cases[] = {
      {"FIFO at the QR code file", "qr-v.png", Plant::FifoDuringVideo},
      {"hard link at the overlay file", "qr-v.bgra", Plant::HardLink},
      {"FIFO at the debug log", "quovix-debug.log", Plant::Fifo},
      {"hard link at the debug log", "quovix-debug.log", Plant::HardLink},
      {"stale QR code file", "qr-v.png", Plant::OlderCode},
      {"QR code changed under the same id", "qr-v.png", Plant::CodeChanged},
  };
  const auto playlist = [](const std::string& code) {
    return R"({"items": [{"id": "v", "fileName": "v.mp4", "type": "video", "qrCode": ")" + code + "\"}]}";
  };
  using orvanta::testing::slurp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    writeFakeMpv(sandbox, "0.2");
    const std::string path = sandbox.tmpDir() + "/" + c.file;
    const std::string victim = sandbox.writeData("victim", "keep");
    switch (c.plant) {
      case Plant::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        break;
      case Plant::HardLink:
        ASSERT_EQ(::link(victim.c_str(), path.c_str()), 0);
        break;
      case Plant::OlderCode:
        std::ofstream(path, std::ios::binary) << encodeQrPng("old").value();
        break;
      case Plant::FifoDuringVideo:
        sandbox.writeData("during-video", std::string("rm /tmp/") + c.file + "; mkfifo /tmp/" + c.file);
        break;
      case Plant::CodeChanged:
        break;
    }
    AgentListener agent(sandbox.tmpDir() + "/agent.sock");
    PlayerProcess player(sandbox, playlistWithGreyPicture(sandbox, playlist("code-1")), videoEnv(sandbox));
    ASSERT_TRUE(agent.waitForLines(1, 60));
    if (c.plant == Plant::CodeChanged) {
      sandbox.writeData("playlist/playlist.json", playlist("code-2"));
      ASSERT_TRUE(waitForSocket(sandbox.tmpDir() + "/cmd.sock", 10));
      ASSERT_TRUE(sendToSocket(sandbox.tmpDir() + "/cmd.sock", "{\"command\":\"reload_playlist\"}\n"));
      ASSERT_TRUE(player.waitForStderr("📋 Playlist-Metadaten neu geladen (ohne Texturen): 1 Items", 30s));
    }
    // A further play shows that nothing held the player.
    ASSERT_TRUE(agent.waitForLines(agent.lines().size() + 1, 60));
    player.signalGroup(SIGTERM);
    RunResult r = player.wait(30s);
    EXPECT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(slurp(victim), "keep");
    EXPECT_THAT(slurp(sandbox.tmpDir() + "/quovix-debug.log"), HasSubstr("Starte Video mit mpv"));
    const std::string calls = slurp(sandbox.dataDir() + "/mpv-calls");
    EXPECT_THAT(calls.substr(0, calls.find('\n')), HasSubstr("qr-v.")) << "the first play has the overlay";
    if (c.plant == Plant::FifoDuringVideo) {
      EXPECT_THAT(r.err, HasSubstr("⚠️ QR-PNG konnte nicht geöffnet werden: /tmp/qr-v.png: open /tmp/qr-v.png: "
                                   "not a regular file\n"));
      EXPECT_THAT(calls.substr(calls.find('\n') + 1), ::testing::Not(HasSubstr("qr-v.")))
          << "later plays go without it";
      continue;
    }
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_TRUE(slurp(sandbox.tmpDir() + "/qr-v.png") ==
                encodeQrPng(c.plant == Plant::CodeChanged ? "code-2" : "code-1").value())
        << "the QR code file holds the current code";
  }
}

}  // namespace
}  // namespace orvanta::e2e
