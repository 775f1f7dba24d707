#include "video/mpv_wait.h"

#include <signal.h>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_texts.h"
#include "testing/notify_listener.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "video/decode_profile.h"
#include "video/mpv_launch.h"
#include "video/testing/fake_mpv.h"

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using orvanta::testing::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Short times, so a stuck video is found within a second and a half.
StuckVideoLimits shortLimits() {
  return {.patience = 1500ms, .termGrace = 300ms, .killGrace = 1s, .pollInterval = 100ms, .answerTimeout = 200ms};
}

// The lines about ending mpv in `log`.
std::vector<std::string> stuckLines(const std::string& log) {
  std::vector<std::string> lines;
  for (const std::string& text : orvanta::testing::logTexts(log)) {
    if (text.find("mpv hängt") != std::string::npos || text.find("SIGKILL") != std::string::npos) {
      lines.push_back(text);
    }
  }
  return lines;
}

// Launch options that find `fake` and wait with short times.
MpvLaunchOptions launchOptions(const orvanta::testing::FakeMpv& fake, MpvDecodeArgsCache& decodeArgs,
                               const std::string& socketPath) {
  MpvLaunchOptions options;
  options.environment.vo = "null";
  options.decodeArgs = &decodeArgs;
  options.searchPath = fake.dir();
  options.ipcSocketPath = socketPath;
  options.wait.limits = shortLimits();
  return options;
}

// A service manager with a 300 ms watchdog, told READY already.
class WatchedMpvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("NOTIFY_SOCKET", manager_.path());
    notifier_.ready();
    ASSERT_THAT(manager_.receive(1s, "READY=1"), Contains("READY=1"));
  }

  TempDir dir_;
  orvanta::testing::NotifyListener manager_{dir_.file("notify")};
  orvanta::testing::ScopedEnv env_;
  ServiceNotifier notifier_{{.notify = true, .watchdogPeriod = 300ms}};
  MpvDecodeArgsCache decodeArgs_;
};

TEST(MpvWaitTest, EndsAStuckMpvAndOnlyThat) {
  const std::string kFrozen = "^⚠️ mpv hängt: Position steht seit [0-9]+ s bei 1\\.50 s – beende mpv: .*/v\\.mp4$";
  struct Case {
    const char* name;
    const char* playing;  // the fake's SECONDS POSITION [FLAGS]
    bool played;
    std::vector<std::string> log;  // patterns of the lines about ending mpv
  } cases[] = {
      {"a video that moves plays to its end", "3 moving", true, {}},
      {"paused for longer than the patience", "3 frozen paused", true, {}},
      {"a frame held longer than the patience", "3 frozen fps=2", true, {}},
      {"frozen position", "forever frozen", false, {kFrozen}},
      {"frozen and deaf to SIGTERM", "forever frozen ignore-term", false,
       {kFrozen, "^⚠️ mpv reagiert nicht auf SIGTERM – sende SIGKILL$"}},
      {"IPC socket that never answers", "forever silent", false,
       {"^⚠️ mpv hängt: keine Antwort auf dem IPC-Socket seit [0-9]+ s – beende mpv: .*/v\\.mp4$"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    orvanta::testing::FakeMpv fake(dir, {.playing = c.playing});
    MpvDecodeArgsCache decodeArgs;
    MpvLaunchOptions options = launchOptions(fake, decodeArgs, dir.file("mpv.sock"));
    (void)decodeArgs.get("v.mp4", {}, options.environment);  // the profile line before the capture
    CaptureStderr();
    const bool played = runVideoPlayer(dir.file("v.mp4"), Orientation::Upright, "", 1920, 1080, options);
    const std::vector<std::string> lines = stuckLines(GetCapturedStderr());
    EXPECT_EQ(played, c.played);
    ASSERT_EQ(lines.size(), c.log.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], ::testing::ContainsRegex(c.log[i]));
  }
}

TEST_F(WatchedMpvTest, WithoutASocketWaitsForTheChildFeedingTheWatchdog) {
  orvanta::testing::FakeMpv fake(dir_, {.playing = "2 frozen"});
  // A directory with a file in it cannot be cleared away: mpv starts without a socket, and the
  // frozen position it would tell is never asked for.
  dir_.write("busy/file", "");
  MpvLaunchOptions options = launchOptions(fake, decodeArgs_, dir_.file("busy"));
  options.wait.watchdog = &notifier_;
  EXPECT_TRUE(runVideoPlayer(dir_.file("v.mp4"), Orientation::Upright, "", 1920, 1080, options));
  EXPECT_THAT(fake.calls().at(0), ::testing::Not(Contains(HasSubstr("--input-ipc-server"))));
  EXPECT_THAT(manager_.receive(100ms), Contains("WATCHDOG=1")) << "fed while mpv played";
}

TEST_F(WatchedMpvTest, FeedsTheWatchdogWhileEndingAStuckMpv) {
  orvanta::testing::FakeMpv fake(dir_, {.playing = "forever frozen ignore-term"});
  MpvLaunchOptions options = launchOptions(fake, decodeArgs_, dir_.file("mpv.sock"));
  options.wait.watchdog = &notifier_;
  EXPECT_FALSE(runVideoPlayer(dir_.file("v.mp4"), Orientation::Upright, "", 1920, 1080, options));
  // The wait took the patience, the grace before SIGKILL and more: a 300 ms watchdog would have
  // fired several times over without a feed.
  std::vector<std::string> messages = manager_.receive(100ms);
  EXPECT_GE(std::count(messages.begin(), messages.end(), "WATCHDOG=1"), 3) << ::testing::PrintToString(messages);
  EXPECT_THAT(messages, ::testing::Not(Contains("READY=1")));
}

}  // namespace
}  // namespace orvanta
