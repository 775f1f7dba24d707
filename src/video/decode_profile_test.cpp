/*
 * Tests the choice of the mpv profile from its parts up to the cache: the environment profile, the
 * candidate order, the trial run, the full resolution and the once-only caching. A fake mpv stands
 * in for the real program; it reports hardware decoding or hangs according to the decoder it is
 * asked for, and records its arguments and the processes that hung. The tests compare those
 * records with argument lists built from tables in this file, so a changed option or order shows
 * up as a difference.
 */
#include "video/decode_profile.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "testing/log_texts.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "video/mpv_probe.h"
#include "video/testing/fake_mpv.h"

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using orvanta::testing::FakeMpv;
using orvanta::testing::debugLogMessages;
using orvanta::testing::FakeMpvBehaviour;
using orvanta::testing::ScopedEnv;
using orvanta::testing::slurp;
using orvanta::testing::TempDir;
using Args = std::vector<std::string>;

// The options expected at the start of every trial command line, written out here so that a change
// in the probe makes the comparisons fail.
const Args kTrialOptions = {"--no-config", "--no-audio", "--length=0.01", "-v"};

// The options of the built-in profiles, written out independently of the code.
const std::map<std::string, Args> kBuiltIn = {
    {"gpu-drm-v4l2m2m", {"--vo=gpu", "--gpu-context=drm", "--hwdec=v4l2m2m"}},
    {"gpu-drm-drm", {"--vo=gpu", "--gpu-context=drm", "--hwdec=drm"}},
    {"drm-drm-copy", {"--vo=drm", "--hwdec=drm-copy"}},
    {"drm-auto-safe", {"--vo=drm", "--hwdec=auto-safe"}},
};

// The arguments of a trial run of `profile`.
Args trialArgs(const std::string& profile, const Args& extra, const std::string& video) {
  // The order matters, since calls are compared element by element: trial options, profile
  // options, extra options, "--", then the video.
  Args args = kTrialOptions;
  const Args& options = kBuiltIn.at(profile);
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("--");  // the file is never taken for an option
  args.push_back(video);
  return args;
}

// Whether no process with `pid` exists any more (it ended and was reaped).
bool processGone(int pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// The mpv settings of the named variables, as the start-up reads them.
MpvEnvironment environmentOf(const std::map<std::string, std::string>& variables) {
  MpvEnvironment environment;
  // Maps each variable name to the member it fills, so the tables can use the real variable names.
  // A name that is not listed makes `at` throw instead of being ignored.
  const std::map<std::string, std::string MpvEnvironment::*> fields = {
      {"ORVANTA_DISPLAY_MPV_HWDEC", &MpvEnvironment::hwdec},
      {"ORVANTA_DISPLAY_MPV_VO", &MpvEnvironment::vo},
      {"ORVANTA_DISPLAY_MPV_PROBE", &MpvEnvironment::probe},
      {"ORVANTA_DISPLAY_MPV_VIDEO_SYNC", &MpvEnvironment::videoSync},
      {"ORVANTA_DISPLAY_MPV_DRM_MODE", &MpvEnvironment::drmMode},
  };
  for (const auto& [name, value] : variables) environment.*fields.at(name) = value;
  return environment;
}

// Every test starts with the fake mpv first on the search path.
class DecodeProfileTest : public ::testing::Test {
 protected:
  // The old search path stays behind the fake's directory, so other programs are still found while
  // "mpv" resolves to the fake first.
  void SetUp() override { env_.set("PATH", binDir_.path() + ":" + std::getenv("PATH")); }
  // The debug log is a setting outside the fixture, so it is switched off here even when a test
  // stops early at a failed assertion.
  void TearDown() override { configureDebugLog(false); }

  // Writes the fake mpv with `behaviour`.
  FakeMpv fakeMpv(const FakeMpvBehaviour& behaviour) { return FakeMpv(binDir_, behaviour); }

  // Paths of model files under the test's own root, the first holding `model` when given.
  BoardModelPaths boardModel(const std::optional<std::string>& model) {
    // Without a model no file is written, and since the second path is never filled either, the
    // board then reads as unknown.
    if (model) root_.write("proc/device-tree/model", *model);
    return {.procModelFile = root_.file("proc/device-tree/model"),
            .sysfsModelFile = root_.file("sys/firmware/devicetree/base/model")};
  }

  ScopedEnv env_;
  TempDir binDir_;
  TempDir root_;
  // Must be declared after `root_`, because members are initialised in declaration order and this
  // one writes into that directory.
  std::string video_ = root_.write("clip.mp4", "not really a video");
};

TEST_F(DecodeProfileTest, EnvironmentProfile) {
  struct Case {
    std::string hwdec;
    std::string vo;
    std::optional<MpvDecodeProfile> profile;
  };
  // Values of white space alone count as unset. The output name is compared with its letter case
  // intact, so "GPU" is passed on as given but gets no "--gpu-context=drm", while " gpu " is
  // trimmed to an exact match and gets it.
  const std::vector<Case> cases = {
      {"", "", std::nullopt},
      {" \t", "  ", std::nullopt},
      {"v4l2m2m", "", MpvDecodeProfile{"env-gpu-v4l2m2m", {"--vo=gpu", "--gpu-context=drm", "--hwdec=v4l2m2m"}}},
      {"", "drm", MpvDecodeProfile{"env-drm-auto-safe", {"--vo=drm", "--hwdec=auto-safe"}}},
      {"", "GPU", MpvDecodeProfile{"env-GPU-auto-safe", {"--vo=GPU", "--hwdec=auto-safe"}}},
      {"", " gpu ", MpvDecodeProfile{"env-gpu-auto-safe", {"--vo=gpu", "--gpu-context=drm", "--hwdec=auto-safe"}}},
      {" vaapi ", " x11\n", MpvDecodeProfile{"env-x11-vaapi", {"--vo=x11", "--hwdec=vaapi"}}},
      {"no", "null", MpvDecodeProfile{"env-null-no", {"--vo=null", "--hwdec=no"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("hwdec=" + c.hwdec + " vo=" + c.vo);
    EXPECT_EQ(mpvProfileFromEnv(environmentOf({{"ORVANTA_DISPLAY_MPV_HWDEC", c.hwdec}, {"ORVANTA_DISPLAY_MPV_VO", c.vo}})),
              c.profile);
  }
}

TEST_F(DecodeProfileTest, CandidatesPerBoardClass) {
  // Classes 0 to 2 share one order; only class 3 swaps the first two candidates.
  const Args defaultOrder = {"gpu-drm-v4l2m2m", "gpu-drm-drm", "drm-drm-copy", "drm-auto-safe"};
  const std::map<int, Args> cases = {
      {0, defaultOrder},
      {1, defaultOrder},
      {2, defaultOrder},
      {3, {"gpu-drm-drm", "gpu-drm-v4l2m2m", "drm-drm-copy", "drm-auto-safe"}},
  };
  for (const auto& [boardClass, names] : cases) {
    SCOPED_TRACE(boardClass);
    std::vector<MpvDecodeProfile> expected;
    // Joining the expected names with the table's options checks the order and the contents of
    // each profile in one comparison.
    for (const std::string& name : names) expected.push_back({name, kBuiltIn.at(name)});
    EXPECT_EQ(mpvDecodeCandidates(boardClass), expected);
  }
}

TEST_F(DecodeProfileTest, ProbeSwitch) {
  // Only "1", "true" and "yes" switch trials on, after trimming and in any letter case. Other
  // plausible words such as "on" and "y" leave them off.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1", true},  {"true", true}, {"TRUE", true}, {" yes\n", true}, {"Yes", true},
      {"", false},  {"0", false},   {"no", false},  {"on", false},    {"y", false}, {"1 1", false},
  };
  for (const auto& [value, enabled] : cases) {
    EXPECT_EQ(mpvProbeEnabled(environmentOf({{"ORVANTA_DISPLAY_MPV_PROBE", value}})), enabled) << '"' << value << '"';
  }
}

TEST_F(DecodeProfileTest, ProbeRunsMpvWithTheTrialOptionsAndReadsOnlyStandardError) {
  // The exit status does not matter, only the text on standard error.
  FakeMpv mpv = fakeMpv({.hardwareDecoders = {"drm"}, .stdoutText = "Using hardware decoding (stdout)\n",
                         .exitStatus = 1});
  const Args drmMode = {"--drm-mode=1920x1080"};

  ::testing::internal::CaptureStdout();
  // The fake reports hardware decoding for "drm" on standard error, so this run is a hit although
  // the program exits with status 1.
  bool hit = probeMpvHardwareDecoding("gpu-drm-drm", kBuiltIn.at("gpu-drm-drm"), video_, drmMode);
  // Claiming hardware decoding on standard output only does not count, and the output is dropped.
  bool stdoutOnly = probeMpvHardwareDecoding("gpu-drm-v4l2m2m", kBuiltIn.at("gpu-drm-v4l2m2m"), video_, drmMode);
  // The capture spans both runs, so an empty result shows that the text printed by the fake never
  // reached the test's own standard output.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  EXPECT_TRUE(hit);
  EXPECT_FALSE(stdoutOnly);
  // Both runs appear with the extra DRM option between the profile options and the "--".
  EXPECT_EQ(mpv.calls(), (std::vector<Args>{trialArgs("gpu-drm-drm", drmMode, video_),
                                            trialArgs("gpu-drm-v4l2m2m", drmMode, video_)}));
}

TEST_F(DecodeProfileTest, ProbeWithoutAVideoRunsNothing) {
  FakeMpv mpv = fakeMpv({.hardwareDecoders = {"drm"}});
  // The fake would report a hit for this decoder, so a false result can only come from the check
  // of the video path: first an empty one, then one that does not exist.
  EXPECT_FALSE(probeMpvHardwareDecoding("gpu-drm-drm", kBuiltIn.at("gpu-drm-drm"), "", {}));
  EXPECT_FALSE(probeMpvHardwareDecoding("gpu-drm-drm", kBuiltIn.at("gpu-drm-drm"), root_.file("missing.mp4"), {}));
  EXPECT_TRUE(mpv.calls().empty());
}

TEST_F(DecodeProfileTest, ProbeWithoutHardwareDecodingWritesAnExcerptToTheDebugLog) {
  struct Case {
    std::string name;
    std::string stderrText;
    std::string excerpt;
  };
  // The limit applies to the trimmed text. In the last case 2 newlines and 401 letters make 403
  // bytes; trimming leaves 401, which is one too many, so 400 letters and "..." remain. Cutting
  // before trimming would leave only 398 letters.
  const std::vector<Case> cases = {
      {"trimmed", " \n[cplayer] no decoder\n\n", "[cplayer] no decoder"},
      {"exactly 400 bytes", std::string(400, 'y'), std::string(400, 'y')},
      {"1000 bytes cut to 403", std::string(1000, 'x'), std::string(400, 'x') + "..."},
      {"cut after trimming", "\n\n" + std::string(401, 'z'), std::string(400, 'z') + "..."},
  };
  std::string logPath = root_.file("debug.log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir bin;
    FakeMpv mpv(bin, {.stderrText = c.stderrText});
    // Starting without a log file means the messages read below belong to this case alone.
    std::filesystem::remove(logPath);
    configureDebugLog(true, logPath);
    // This fake lives in a directory that is not on the search path, so the program is named
    // explicitly.
    EXPECT_FALSE(probeMpvHardwareDecoding("drm-drm-copy", kBuiltIn.at("drm-drm-copy"), video_, {},
                                          {.program = mpv.program()}));
    EXPECT_EQ(debugLogMessages(logPath),
              Args{"mpv probe drm-drm-copy: no hardware decoding (output excerpt: " + c.excerpt + ")"});
  }

  // mpv that cannot be started leaves an empty excerpt.
  std::filesystem::remove(logPath);
  // The debug log is still on from the last pass of the loop, with the same path.
  EXPECT_FALSE(probeMpvHardwareDecoding("drm-auto-safe", kBuiltIn.at("drm-auto-safe"), video_, {},
                                        {.program = root_.file("no-mpv-here")}));
  EXPECT_EQ(debugLogMessages(logPath), Args{"mpv probe drm-auto-safe: no hardware decoding (output excerpt: )"});

  // With debugging off nothing is written.
  std::filesystem::remove(logPath);
  // The path is given although logging is off, so a missing file proves that the switch itself is
  // obeyed.
  configureDebugLog(false, logPath);
  FakeMpv silent = fakeMpv({.stderrText = "nothing"});
  EXPECT_FALSE(probeMpvHardwareDecoding("drm-drm-copy", kBuiltIn.at("drm-drm-copy"), video_, {}));
  EXPECT_FALSE(std::filesystem::exists(logPath));
}

TEST_F(DecodeProfileTest, ProbeKillsAHangingMpvAndKeepsWhatItSaid) {
  // Pins the default limit here, because the tests that hang use much shorter ones.
  EXPECT_EQ(MpvProbeOptions{}.timeout, 8s);
  // Both decoders hang, but only "drm" reports hardware decoding first, which separates the two
  // outcomes below.
  FakeMpv mpv = fakeMpv({.hardwareDecoders = {"drm"}, .hangingDecoders = {"drm", "v4l2m2m"}});
  const MpvProbeOptions quick{.timeout = 200ms};
  // Reported hardware decoding, then hung: the report counts.
  EXPECT_TRUE(probeMpvHardwareDecoding("gpu-drm-drm", kBuiltIn.at("gpu-drm-drm"), video_, {}, quick));
  // Hung without a report.
  EXPECT_FALSE(probeMpvHardwareDecoding("gpu-drm-v4l2m2m", kBuiltIn.at("gpu-drm-v4l2m2m"), video_, {}, quick));
  std::vector<int> hung = mpv.hungPids();
  // Stops here if a process was not recorded; otherwise the loop below could pass without checking
  // both.
  ASSERT_EQ(hung.size(), 2u);
  // A killed process that nobody waited for would still answer signal 0, so this checks the
  // reaping as well as the kill.
  for (int pid : hung) EXPECT_TRUE(processGone(pid)) << pid;
}

TEST_F(DecodeProfileTest, ResolveChoosesByEnvironmentTrialsOrBoard) {
  const std::string pi5 = "Raspberry Pi 5 Model B Rev 1.0\0"s;
  const std::string pi4 = "Raspberry Pi 4 Model B Rev 1.4\0"s;
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::optional<std::string> model;
    FakeMpvBehaviour mpv;
    bool videoExists;
    MpvDecodeProfile chosen;
    Args trials;  // the profiles tried, in order
    std::string log;
  };
  // Several cases set the fake against the expected source, so that a wrong priority changes the
  // result. In the first, trials or the board would give "gpu-drm-drm" instead of the forced
  // profile. In the second, the fake decodes only "v4l2m2m", so an unwanted trial run would choose
  // the second candidate.
  const std::vector<Case> cases = {
      {"environment wins over trials and board",
       {{"ORVANTA_DISPLAY_MPV_HWDEC", "v4l2m2m"}, {"ORVANTA_DISPLAY_MPV_PROBE", "1"}},
       pi5,
       {.hardwareDecoders = {"drm"}},
       true,
       {"env-gpu-v4l2m2m", {"--vo=gpu", "--gpu-context=drm", "--hwdec=v4l2m2m"}},
       {},
       "🎬 mpv-Profil aus Umgebung: env-gpu-v4l2m2m"},
      {"board without trials: Pi 5",
       {},
       pi5,
       {.hardwareDecoders = {"v4l2m2m"}},
       true,
       {"gpu-drm-drm", kBuiltIn.at("gpu-drm-drm")},
       {},
       "🎬 mpv-Profil (modellbasiert): gpu-drm-drm (Pi: Raspberry Pi 5 Model B Rev 1.0)"},
      {"board without trials: no model",
       {{"ORVANTA_DISPLAY_MPV_PROBE", "off"}},
       std::nullopt,
       {},
       true,
       {"gpu-drm-v4l2m2m", kBuiltIn.at("gpu-drm-v4l2m2m")},
       {},
       "🎬 mpv-Profil (modellbasiert): gpu-drm-v4l2m2m (Pi: unbekannt)"},
      {"trials on a Pi 5 where the second candidate decodes in hardware",
       {{"ORVANTA_DISPLAY_MPV_PROBE", "true"}},
       pi5,
       {.hardwareDecoders = {"v4l2m2m", "drm-copy"}},
       true,
       {"gpu-drm-v4l2m2m", kBuiltIn.at("gpu-drm-v4l2m2m")},
       {"gpu-drm-drm", "gpu-drm-v4l2m2m"},
       "🎬 mpv-Profil per Probe: gpu-drm-v4l2m2m (Pi: Raspberry Pi 5 Model B Rev 1.0)"},
      {"trials without a hit fall back to the first candidate",
       {{"ORVANTA_DISPLAY_MPV_PROBE", "yes"}},
       pi4,
       {.exitStatus = 2},
       true,
       {"gpu-drm-v4l2m2m", kBuiltIn.at("gpu-drm-v4l2m2m")},
       {"gpu-drm-v4l2m2m", "gpu-drm-drm", "drm-drm-copy", "drm-auto-safe"},
       "⚠️ mpv HW-Probe ohne Treffer – Fallback-Profil: gpu-drm-v4l2m2m (Pi: Raspberry Pi 4 Model B Rev 1.4)"},
      {"a hanging trial is killed and the next candidate tried",
       {{"ORVANTA_DISPLAY_MPV_PROBE", "1"}},
       std::nullopt,
       {.hardwareDecoders = {"drm"}, .hangingDecoders = {"v4l2m2m"}},
       true,
       {"gpu-drm-drm", kBuiltIn.at("gpu-drm-drm")},
       {"gpu-drm-v4l2m2m", "gpu-drm-drm"},
       "🎬 mpv-Profil per Probe: gpu-drm-drm (Pi: unbekannt)"},
      {"trials without the video run nothing",
       {{"ORVANTA_DISPLAY_MPV_PROBE", "1"}},
       pi5,
       {.hardwareDecoders = {"drm"}},
       false,
       {"gpu-drm-drm", kBuiltIn.at("gpu-drm-drm")},
       {},
       "⚠️ mpv HW-Probe ohne Treffer – Fallback-Profil: gpu-drm-drm (Pi: Raspberry Pi 5 Model B Rev 1.0)"},
  };
  const Args drmMode = {"--drm-mode=1280x720"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir bin;
    TempDir root;
    FakeMpv mpv(bin, c.mpv);
    if (c.model) root.write("proc/device-tree/model", *c.model);
    // `write` creates the video, while `file` only forms its path, which gives the case with a
    // missing video.
    std::string video = c.videoExists ? root.write("video.mp4", "x") : root.file("video.mp4");
    // The short limit matters for the hanging case, which has to run into it before the next
    // candidate is tried. The second model path is never written, so the test machine's own board
    // cannot influence the result.
    DecodeProfileOptions options{.boardModel = {.procModelFile = root.file("proc/device-tree/model"),
                                                .sysfsModelFile = root.file("sys/model")},
                                 .probe = {.program = mpv.program(), .timeout = 300ms}};

    ::testing::internal::CaptureStderr();
    MpvDecodeProfile chosen = resolveMpvVideoDecodeProfile(video, drmMode, environmentOf(c.env), options);
    std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(chosen, c.chosen);
    std::vector<Args> expectedCalls;
    // An empty list of trials demands that mpv was not started at all.
    for (const std::string& trial : c.trials) expectedCalls.push_back(trialArgs(trial, drmMode, video));
    EXPECT_EQ(mpv.calls(), expectedCalls);
    for (int pid : mpv.hungPids()) EXPECT_TRUE(processGone(pid)) << pid;
    // The message is compared only at the end of the captured text, because the logger puts its
    // own prefix in front of it.
    EXPECT_TRUE(log.ends_with(" " + c.log + "\n")) << log;
    // Exactly one newline means that the choice was logged once and that nothing else, such as
    // output of the trials, reached standard error.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

TEST_F(DecodeProfileTest, ResolveUsesMpvFromTheSearchPathAndTheFixedTimeoutByDefault) {
  // The default options name "mpv", which the search path resolves to the fake.
  FakeMpv mpv = fakeMpv({.hardwareDecoders = {"drm-copy"}});
  // This model text ends in a newline without a NUL and gives class 1, so the default order
  // applies.
  DecodeProfileOptions options{.boardModel = boardModel("Raspberry Pi 3 Model B\n")};
  ::testing::internal::CaptureStderr();
  MpvDecodeProfile chosen =
      resolveMpvVideoDecodeProfile(video_, {}, environmentOf({{"ORVANTA_DISPLAY_MPV_PROBE", "1"}}), options);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(chosen.name, "drm-drm-copy");
  // "drm-copy" belongs to the third candidate: "v4l2m2m" and "drm" are tried without a hit, the
  // third run succeeds, and the fourth never starts.
  EXPECT_EQ(mpv.calls().size(), 3u);
}

TEST_F(DecodeProfileTest, CacheResolvesOnceAndEveryCallerGetsTheSameOptions) {
  // The one trial reports hardware decoding and then hangs until the timeout, so the other
  // callers arrive while the choice is still being made.
  FakeMpv mpv = fakeMpv({.hardwareDecoders = {"drm"}, .hangingDecoders = {"drm"}});
  const MpvEnvironment probing = environmentOf({{"ORVANTA_DISPLAY_MPV_PROBE", "1"}});
  // The board is a Pi 5, so "drm" is the first candidate's decoder and a single trial settles the
  // choice.
  MpvDecodeArgsCache cache({.boardModel = boardModel("Raspberry Pi 5 Model B Rev 1.0\0"s),
                            .probe = {.timeout = 300ms}});
  const Args drmMode = {"--drm-mode=1920x1080"};

  ::testing::internal::CaptureStderr();
  // Sized before the threads start, so each one writes its own element and the vector never
  // reallocates under them.
  std::vector<Args> results(6);
  std::vector<std::thread> callers;
  for (size_t i = 0; i < results.size(); ++i) {
    // `i` is captured by value, since the loop changes it while earlier threads may still be
    // running.
    callers.emplace_back([&, i] { results[i] = cache.get(video_, drmMode, probing); });
  }
  // All threads must have ended before `results` is read.
  for (std::thread& t : callers) t.join();
  // Later calls ignore their arguments.
  Args later = cache.get(root_.file("other.mp4"), Args{"--drm-mode=640x480"},
                         environmentOf({{"ORVANTA_DISPLAY_MPV_VO", "x11"}}));
  std::string log = ::testing::internal::GetCapturedStderr();

  for (const Args& result : results) EXPECT_EQ(result, kBuiltIn.at("gpu-drm-drm"));
  // The forced "x11" output of the later call would have given other options if the cache had
  // resolved again.
  EXPECT_EQ(later, kBuiltIn.at("gpu-drm-drm"));
  // Seven calls of `get` led to one mpv run, with the arguments of the six concurrent callers.
  EXPECT_EQ(mpv.calls(), std::vector<Args>{trialArgs("gpu-drm-drm", drmMode, video_)});
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(DecodeProfileTest, EachCacheKeepsItsOwnChoice) {
  ::testing::internal::CaptureStderr();
  // Both environments force a profile, so neither the board files nor mpv are used, and default
  // cache options suffice.
  const MpvEnvironment drm = environmentOf({{"ORVANTA_DISPLAY_MPV_VO", "drm"}});
  const MpvEnvironment x11 = environmentOf({{"ORVANTA_DISPLAY_MPV_VO", "x11"}});
  MpvDecodeArgsCache cache;
  Args first = cache.get(video_, {}, drm);
  Args second = cache.get(video_, {}, x11);
  // `get` returns a copy, so the options outlive this temporary cache.
  Args fresh = MpvDecodeArgsCache().get(video_, {}, x11);
  ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(first, (Args{"--vo=drm", "--hwdec=auto-safe"}));
  // The second call asked for "x11" but gets the first choice; only the new cache below follows
  // its own environment.
  EXPECT_EQ(second, first);
  EXPECT_EQ(fresh, (Args{"--vo=x11", "--hwdec=auto-safe"}));
}

}  // namespace
}  // namespace orvanta
