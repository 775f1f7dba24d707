// The player on the offscreen SDL driver: start-up with pictures, the black screen, the QR
// files and the orderly end on SIGTERM.
#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/png_codec.h"
#include "player_process.h"

namespace orvanta::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Writes a small PNG picture into the sandbox's data directory.
void writePicture(const Sandbox& sandbox, const std::string& name, int width, int height) {
  // Three bytes per pixel, all 180, give an even light grey; the row stride passed to the encoder
  // is therefore width * 3.
  std::vector<uint8_t> rgb(static_cast<size_t>(width * height * 3), 180);
  auto png = encodePngRgb(width, height, rgb, width * 3);
  // A failed ASSERT returns from this helper alone: the failure is recorded, but the calling test
  // runs on without the picture.
  ASSERT_TRUE(png) << png.error().message;
  sandbox.writeData("playlist/" + name, *png);
}

// How a stopped run ended, with its debug log read after the stop, so that lines written during
// shutdown can be checked too.
struct Started {
  RunResult result;
  std::string debugLog;
};

// Starts the player on `playlist`, waits for `readyText`, stops it with SIGTERM.
Started runPlaylist(const Sandbox& sandbox, const std::string& playlist, const std::string& readyText,
                    std::map<std::string, std::string> env = {}) {
  std::string path = sandbox.writeData("playlist/playlist.json", playlist);
  // emplace keeps an entry that is already there, so a value passed in `env` wins over these
  // defaults.
  env.emplace("ORVANTA_DISPLAY_DEBUG", "1");
  env.emplace("ORVANTA_DISPLAY_CMD_SOCKET", "/tmp/cmd.sock");
  std::vector<std::string> args = {"-dir", sandbox.dataDir() + "/playlist", "-playlist", path};
  // Picture lines go to the debug log; the black-screen lines to standard error.
  RunResult r = readyText.starts_with("Render") ? runUntilDebugLineThenStop(sandbox, args, env, readyText)
                                                : runUntilThenStop(sandbox, args, env, readyText);
  return {r, orvanta::testing::slurp(sandbox.tmpDir() + "/quovix-debug.log")};
}

TEST(DisplayE2E, ShowsPicturesAndEndsInOrderOnSigterm) {
  Sandbox sandbox;
  writePicture(sandbox, "wide.png", 160, 90);
  writePicture(sandbox, "tall.png", 60, 120);
  // Waiting for index=1 lets the first picture run out its second before SIGTERM, so the log
  // covers a change of item as well.
  Started s = runPlaylist(sandbox, R"({"duration": 1, "items": [
      {"id": "w", "fileName": "wide.png", "qrCode": "https://example.org/w"},
      {"fileName": "tall.png", "duration": 1}]})",
                          "Render Bild: index=1");
  EXPECT_FALSE(s.result.timedOut);
  EXPECT_EQ(s.result.status, 0) << s.result.err;
  // The player's /tmp is the sandbox's tmpDir(), and the item's id names the file: "w" gives
  // qr-w.png.
  EXPECT_THAT(s.result.err, HasSubstr("✅ QR gespeichert: /tmp/qr-w.png\n"));
  EXPECT_THAT(s.result.err, HasSubstr("✅ Bild geladen: " + sandbox.dataDir() + "/playlist/wide.png (Duration: 1 s)\n"));
  EXPECT_THAT(s.result.err, HasSubstr("Shutdown angefordert (SIGTERM/SIGINT) – beende Hauptschleife\n"));
  EXPECT_TRUE(s.result.err.ends_with("Slideshow beendet\n")) << s.result.err;
  EXPECT_THAT(s.debugLog, HasSubstr("DisplayMode: 1024x768"));
  EXPECT_THAT(s.debugLog, HasSubstr("Start Slideshow-Loop: current=0 (image), next=1 (image)"));
  // On 1024x768 the square ends at 877 + 96 = 973 and 634 + 96 = 730, which leaves 51 pixels to
  // its right and 38 below.
  EXPECT_THAT(s.debugLog, HasSubstr("Render QR-Overlay (pre-rotated): index=0, dst=96x96 at (877,634), display=0"));
  struct stat st {};
  ASSERT_EQ(::stat((sandbox.tmpDir() + "/qr-w.png").c_str(), &st), 0);
  // st_mode also carries the file type, so the mask keeps just the permission bits for the
  // comparison.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(DisplayE2E, NothingToShowHoldsBlackWithoutCommandSocket) {
  // The first list is empty. The second has items of which none loads: one file is absent, the
  // other is the playlist itself, which exists but is no picture.
  struct Case {
    std::string playlist;
    std::string line;
  } cases[] = {
      {R"({"items": []})", "⚠️  Keine Items in playlist.json - zeige schwarzen Bildschirm"},
      {R"({"items": [{"fileName": "missing.png"}, {"fileName": "playlist.json"}]})",
       "⚠️  Keine Items geladen - zeige schwarzen Bildschirm"},
  };
  for (const auto& c : cases) {
    // A new sandbox for each case keeps files of the previous run out of the checks.
    Sandbox sandbox;
    Started s = runPlaylist(sandbox, c.playlist, c.line);
    EXPECT_EQ(s.result.status, 0) << s.result.err;
    EXPECT_THAT(s.result.err, HasSubstr(c.line + "\n"));
    EXPECT_TRUE(s.result.err.ends_with("Slideshow beendet\n")) << s.result.err;
    EXPECT_FALSE(std::filesystem::exists(sandbox.tmpDir() + "/cmd.sock"));
  }
  Sandbox sandbox;
  Started s = runPlaylist(sandbox, R"({"items": [{"fileName": "missing.png"}]})", "Keine Items geladen");
  EXPECT_THAT(s.result.err, HasSubstr("⚠️ Bild konnte nicht geladen werden: " + sandbox.dataDir() + "/playlist/missing.png\n"));
}

TEST(DisplayE2E, NoQrFilesWhenQrCodesAreOff) {
  Sandbox sandbox;
  // Written before the start, so the setting is in place when the player comes up. The item below
  // does carry a qrCode, which leaves this setting as the reason for no QR output.
  sandbox.writeEtc("config.json", R"({"qr": false})");
  writePicture(sandbox, "a.png", 32, 32);
  Started s = runPlaylist(sandbox, R"({"duration": 5, "items": [{"id": "a", "fileName": "a.png", "qrCode": "x"}]})",
                          "Render Bild: index=0");
  EXPECT_EQ(s.result.status, 0) << s.result.err;
  EXPECT_FALSE(std::filesystem::exists(sandbox.tmpDir() + "/qr-a.png"));
  EXPECT_THAT(s.result.err, Not(HasSubstr("QR gespeichert")));
  EXPECT_THAT(s.debugLog, Not(HasSubstr("Render QR-Overlay")));
}

TEST(DisplayE2E, MissingMpvIsLoggedOnceForVideos) {
  Sandbox sandbox;
  writePicture(sandbox, "a.png", 32, 32);
  // The PATH override hides an mpv installed on the host. Two videos are needed to tell one
  // message per run from one per video, and the 30-second picture is still showing when the stop
  // comes.
  Started s = runPlaylist(sandbox, R"({"duration": 30, "items": [{"fileName": "a.png"},
      {"fileName": "v1.mp4", "type": "video"}, {"fileName": "v2.mp4", "type": "video"}]})",
                          "Render Bild: index=0", {{"PATH", "/nonexistent"}});
  EXPECT_EQ(s.result.status, 0) << s.result.err;
  std::string line = "❌ mpv ist nicht installiert – Video-Items können nicht abgespielt werden.\n";
  auto first = s.result.err.find(line);
  // This must stop the test: npos + 1 wraps to 0, and the search below would then find nothing and
  // pass.
  ASSERT_NE(first, std::string::npos) << s.result.err;
  EXPECT_EQ(s.result.err.find(line, first + 1), std::string::npos);
  EXPECT_THAT(s.result.err, HasSubstr("   Bitte installieren: sudo apt install mpv\n"));
}

}  // namespace
}  // namespace orvanta::e2e
