/*
 * Runs runVideoPlayer against a shell script that poses as mpv and compares what the script
 * recorded with the expected command line, environment and log text. The fixture points the launch
 * options at files in a temporary directory, so a test plants files or sets the script's ending,
 * starts the player, then reads the recordings back. Each run overwrites the recordings, so they
 * must be read before the next one. The last test uses the real mpv and ffmpeg when both are
 * installed.
 */
#include "video/mpv_launch.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "base/format.h"
#include "testing/log_texts.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "video/decode_profile.h"
#include "video/testing/video_test_support.h"
#include "video/vf_fallback.h"

namespace orvanta {
namespace {

using orvanta::testing::slurp;
using orvanta::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using Args = std::vector<std::string>;

// Blocks SIGTERM in the calling thread for the life of the object, as the player does.
class ScopedBlockedTerm {
 public:
  // Saves the previous mask in old_, which the destructor puts back whole, so a SIGTERM block that
  // was already there survives the object.
  ScopedBlockedTerm() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~ScopedBlockedTerm() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// The NUL-terminated entries of `text`.
Args splitAtNul(const std::string& text) {
  // Every entry must end in NUL, as the script and /proc write them: "a\0b\0" gives "a" and "b",
  // and an empty argument stays as an empty entry.
  Args entries;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\0', start);
    entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// A shell script named "mpv" that records its arguments (NUL-separated), its environment, its
// standard input, whether the IPC socket file existed when it started, and then ends as its
// "behaviour" file says: "exit:N" or "signal:NAME".
class FakeLaunchMpv {
 public:
  FakeLaunchMpv(const TempDir& dir, const std::string& socketPath) : dir_(dir.path() + "/bin") {
    dir.write("bin/behaviour", "exit:0");
    // The single-quoted paths require a directory name without an apostrophe. Looping over "$@"
    // keeps an argument with spaces, like the video path, in one piece. /proc/$$ names the shell
    // itself, so readlink and cat report its input and starting environment, not those of a
    // helper. After sending itself a signal the script sleeps and exits 99, so a signal that
    // stayed blocked shows up as an exit status.
    const std::string script = "#!/bin/sh\n"
                               "d='" + dir_ + "'\n"
                               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/args\"\n"
                               "readlink /proc/$$/fd/0 > \"$d/stdin\"\n"
                               "cat /proc/$$/environ > \"$d/environ\"\n"
                               "if [ -e '" + socketPath + "' ]; then echo yes; else echo no; fi > \"$d/socket\"\n"
                               "b=$(cat \"$d/behaviour\")\n"
                               "case \"$b\" in\n"
                               "  exit:*) exit \"${b#exit:}\";;\n"
                               "  signal:*) kill -s \"${b#signal:}\" $$; sleep 2; exit 99;;\n"
                               "esac\n";
    const std::string program = dir.write("bin/mpv", script);
    ::chmod(program.c_str(), 0755);
  }

  /// The directory to search for "mpv".
  [[nodiscard]] const std::string& dir() const { return dir_; }
  /// Sets how the next run ends.
  void endWith(const std::string& behaviour) const { std::ofstream(dir_ + "/behaviour") << behaviour; }
  /// The arguments of the last run.
  [[nodiscard]] Args args() const { return splitAtNul(slurp(dir_ + "/args")); }
  /// The environment the last run was started with, one "NAME=value" per entry.
  [[nodiscard]] std::set<std::string> environment() const {
    Args entries = splitAtNul(slurp(dir_ + "/environ"));
    return {entries.begin(), entries.end()};
  }
  /// What standard input of the last run was.
  [[nodiscard]] std::string stdinTarget() const { return slurp(dir_ + "/stdin"); }
  /// "yes\n" when the socket file existed as the last run started.
  [[nodiscard]] std::string socketAtStart() const { return slurp(dir_ + "/socket"); }
  /// Forgets the last run.
  void clear() const { std::filesystem::remove(dir_ + "/args"); }

 private:
  std::string dir_;
};

class RunVideoPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "null" output yields the "--vo=null" that fixedArgs expects. The installed script exists
    // and the local one does not, so overlays go through the script until a test points
    // installedPath elsewhere too.
    options_.environment.vo = "null";
    options_.decodeArgs = &decodeArgs_;
    options_.searchPath = fake_.dir();
    options_.ipcSocketPath = socket_;
    options_.scripts.installedPath = dir_.file("installed/qr_overlay.lua");
    options_.scripts.localPath = dir_.file("none.lua");
    dir_.write("installed/qr_overlay.lua", "-- script");
    ASSERT_TRUE(videotest::writeQuarteredPng(png_, 256));
  }
  void TearDown() override {
    // The debug log setting outlives a test; it is switched off here, before dir_ and the log file
    // in it go away.
    configureDebugLog(false);
  }

  // The arguments that come before the optional ones on every run.
  Args fixedArgs() const {
    // The socket option stands before the decode options and the performance options follow them,
    // the order in which runVideoPlayer appends them; a change there must be repeated here.
    return {"--no-audio",      "--fullscreen",        "--no-input-default-bindings", "--no-osd-bar",
            "--screenshot-sw=yes", "--input-ipc-server=" + socket_, "--vo=null",    "--hwdec=auto-safe",
            "--scale=bilinear", "--dscale=bilinear", "--interpolation=no",          "--video-sync=audio"};
  }

  // Declaration order matters: socket_, fake_, png_ and bgra_ are initialised from dir_, and fake_
  // also writes socket_ into its script. options_ holds a pointer to decodeArgs_, so the cache is
  // declared first and outlives it.
  TempDir dir_;
  std::string socket_ = dir_.file("mpv.sock");
  FakeLaunchMpv fake_{dir_, socket_};
  std::string png_ = dir_.file("qr-a1.png");
  std::string bgra_ = dir_.file("qr-a1.bgra");
  std::string video_ = "/media/promo clip.mp4";
  MpvDecodeArgsCache decodeArgs_;
  MpvLaunchOptions options_;
};

TEST_F(RunVideoPlayerTest, BuildsTheWholeCommandLineInOrder) {
  dir_.write("mpv.sock", "leftover");
  const std::string debugLog = dir_.file("debug.log");
  configureDebugLog(true, debugLog);

  EXPECT_TRUE(runVideoPlayer(video_, Orientation::Clockwise90, png_, 1920, 1080, options_));

  Args expected = fixedArgs();
  for (const std::string& arg :
       Args{"--drm-mode=1920x1080", "--video-rotate=270", "--script=" + options_.scripts.installedPath,
            "--script-opts=qr_overlay-path=" + bgra_ + ",qr_overlay-size=135,qr_overlay-display=1", "--", video_}) {
    expected.push_back(arg);
  }
  EXPECT_EQ(fake_.args(), expected);
  EXPECT_EQ(fake_.stdinTarget(), "/dev/null\n");
  std::set<std::string> ours;
  for (char** entry = environ; *entry != nullptr; ++entry) ours.insert(*entry);
  EXPECT_EQ(fake_.environment(), ours) << "mpv inherits the player's environment unchanged";
  EXPECT_EQ(fake_.socketAtStart(), "no\n") << "the leftover socket file is removed before the start";
  // The overlay image is 135 x 135 pixels at 4 bytes each: 135 * 135 * 4 = 72900.
  EXPECT_EQ(slurp(bgra_).size(), 72900u);

  // Drops the video path and then "--", which runVideoPlayer appends after it has written the
  // debug line.
  expected.pop_back();
  expected.pop_back();
  const std::vector<std::string> debug = testing::debugLogMessages(debugLog);
  ASSERT_FALSE(debug.empty());
  EXPECT_EQ(debug.back(), "mpv args: " + listText(expected)) << "the video path is not in the debug line";
}

TEST_F(RunVideoPlayerTest, AddsRotationDrmModeAndOverlayOnlyWhenCalledFor) {
  // Width 0 drops "--drm-mode=", the "promo_1.mp4" name drops the rotation although the panel is
  // turned, and a missing QR file drops the overlay while the video still counts as played.
  struct Case {
    const char* name;
    Orientation orientation;
    int32_t width, height;
    std::string qr;
    bool scripts;
    Args optional;  // what follows the fixed arguments, before the video path
    std::string video = "/media/promo clip.mp4";
  } cases[] = {
      {"unrotated, no QR", Orientation::Upright, 1920, 1080, "", true, {"--drm-mode=1920x1080"}},
      {"quarter turn", Orientation::Clockwise270, 1920, 1080, "", true, {"--drm-mode=1920x1080", "--video-rotate=90"}},
      {"no screen size", Orientation::Clockwise180, 0, 1080, "", true, {"--video-rotate=180"}},
      {"pre-rotated with QR", Orientation::Clockwise90, 1280, 720, png_, true,
       {"--drm-mode=1280x720", "--script=" + options_.scripts.installedPath,
        "--script-opts=qr_overlay-path=" + bgra_ + ",qr_overlay-size=90,qr_overlay-display=1"},
       "/media/promo_1.mp4"},
      {"QR through the filter", Orientation::Clockwise90, 0, 0, png_, false,
       {"--video-rotate=270", "--vf=" + qrOverlayFilterText(png_, 64)}},
      {"QR file missing", Orientation::Upright, 1920, 1080, dir_.file("qr-gone.png"), true, {"--drm-mode=1920x1080"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a run that never reached the script could be compared with the previous case's
    // arguments.
    fake_.clear();
    MpvLaunchOptions options = options_;
    // With localPath missing as well, no script is left and the QR code has to go through "--vf=".
    if (!c.scripts) options.scripts.installedPath = dir_.file("none-installed.lua");
    const std::string debugLog = dir_.file("debug.log");
    // The message count below covers one case only if the log starts empty.
    std::filesystem::remove(debugLog);
    configureDebugLog(true, debugLog);

    EXPECT_TRUE(runVideoPlayer(c.video, c.orientation, c.qr, c.width, c.height, options));

    Args expected = fixedArgs();
    expected.insert(expected.end(), c.optional.begin(), c.optional.end());
    expected.push_back("--");
    expected.push_back(c.video);
    EXPECT_EQ(fake_.args(), expected);
    if (c.qr.empty()) {
      EXPECT_EQ(testing::debugLogMessages(debugLog).size(), 1u) << "only the argument line";
    }
  }
}

TEST_F(RunVideoPlayerTest, WhatLiesAtTheSocketPathGoesOrMpvRunsWithoutIpc) {
  const std::string target = dir_.write("target.sock", "kept");
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool ipc;  // whether mpv is given the socket
  } cases[] = {
      {"a link", [&] { ASSERT_EQ(::symlink(target.c_str(), socket_.c_str()), 0); }, true},
      {"a directory that cannot be removed", [&] { dir_.write("mpv.sock/x", "x"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    EXPECT_TRUE(runVideoPlayer(video_, Orientation::Upright, "", 1920, 1080, options_));
    const Args args = fake_.args();
    EXPECT_EQ(std::count(args.begin(), args.end(), "--input-ipc-server=" + socket_), c.ipc ? 1 : 0);
    EXPECT_EQ(slurp(target), "kept");
    // The fake mpv creates no socket, so after a successful removal nothing lies at the path; the
    // directory is still there because its entry kept it from being removed.
    EXPECT_EQ(std::filesystem::is_directory(socket_), !c.ipc);
    std::filesystem::remove_all(socket_);
  }
}

TEST_F(RunVideoPlayerTest, OnlyStatusZeroCountsAndEveryOtherEndIsLogged) {
  const std::string failed = "⚠️ Video-Abspielen (mpv) fehlgeschlagen: " + video_ + ": ";
  struct Case {
    const char* behaviour;
    bool found;
    bool played;
    std::vector<std::string> log;
  } cases[] = {
      {"exit:0", true, true, {}},
      {"exit:3", true, false, {failed + "exit status 3"}},
      {"exit:255", true, false, {failed + "exit status 255"}},
      {"signal:TERM", true, false, {failed + "signal: terminated"}},
      {"signal:KILL", true, false, {failed + "signal: killed"}},
      {"exit:0", false, false,
       {failed + "exec: \"mpv\": executable file not found in $PATH",
        "   mpv nicht gefunden. Installieren: sudo apt install mpv"}},
  };
  // The player keeps SIGTERM blocked; mpv must still get it.
  ScopedBlockedTerm blocked;
  (void)decodeArgs_.get(video_, {}, options_.environment);  // logs the profile choice before the capture
  // With SIGTERM blocked in this thread, the "signal:TERM" row passes only if the child starts
  // with the signal unblocked; otherwise the script would reach its exit 99.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    fake_.endWith(c.behaviour);
    MpvLaunchOptions options = options_;
    if (!c.found) options.searchPath = dir_.file("installed");
    CaptureStderr();
    const bool played = runVideoPlayer(video_, Orientation::Upright, "", 1920, 1080, options);
    // Ends the capture begun for this case; gtest allows one stderr capture at a time, so each
    // pass must reach this line.
    EXPECT_EQ(testing::logTexts(GetCapturedStderr()), c.log);
    EXPECT_EQ(played, c.played);
  }
}

TEST(RunVideoPlayerWithMpv, PlaysThroughScriptOrFilterAndReportsAMissingFile) {
  if (!videotest::havePrograms({"mpv", "ffmpeg"})) GTEST_SKIP() << "mpv or ffmpeg not installed";
  MpvDecodeArgsCache decodeArgs;
  TempDir dir;
  const std::string video = dir.file("clip.mp4");
  ASSERT_TRUE(videotest::makeColourVideo(video, "blue"));
  // The space, quotes, brackets, comma, semicolon and colon all lie outside the plain set of
  // isPlainOptionText, so the path plays only if it is quoted correctly on both overlay routes.
  const std::string png = dir.file("qr-it's [a,b;c]:\"d\".png");
  ASSERT_TRUE(videotest::writeQuarteredPng(png, 256));
  const std::string script = ORVANTA_QR_OVERLAY_SCRIPT;
  MpvLaunchOptions withScript;
  withScript.environment.vo = "null";
  withScript.decodeArgs = &decodeArgs;
  withScript.ipcSocketPath = dir.file("mpv.sock");
  withScript.scripts.installedPath = script;
  // The copy shares the decodeArgs pointer, so the profile chosen for the first run serves all
  // three.
  MpvLaunchOptions withFilter = withScript;
  withFilter.scripts.installedPath = dir.file("none.lua");
  withFilter.scripts.localPath = dir.file("none.lua");

  CaptureStderr();
  EXPECT_TRUE(runVideoPlayer(video, Orientation::Clockwise270, png, 320, 240, withScript));
  EXPECT_TRUE(runVideoPlayer(video, Orientation::Upright, png, 320, 240, withFilter));
  EXPECT_FALSE(runVideoPlayer(dir.file("missing.mp4"), Orientation::Upright, "", 320, 240, withFilter));
  const std::string captured = GetCapturedStderr();
  // Searched for, not compared whole, because the first use of a new cache also logs its profile
  // choice into this capture.
  EXPECT_NE(captured.find("⚠️ Video-Abspielen (mpv) fehlgeschlagen: " + dir.file("missing.mp4") + ": exit status 2"),
            std::string::npos)
      << captured;
}

}  // namespace
}  // namespace orvanta
