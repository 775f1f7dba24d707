#include "base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/format.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using orvanta::testing::slurp;
using orvanta::testing::TempDir;

// Runs `script` with sh -c.
Result<ProcessResult> runShell(const std::string& script, const SpawnOptions& options = {}) {
  return runProcess({"sh", "-c", script}, options);
}

// The value of a "Name:\tvalue" line of a /proc status text, or "" when missing.
std::string statusField(const std::string& status, const std::string& name) {
  size_t at = status.find(name + ":\t");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  return status.substr(at, status.find('\n', at) - at);
}

// Kills a leftover grandchild whose pid a script wrote to `pidFile`.
void killRecordedPid(const std::string& pidFile) {
  std::string text(trimSpace(slurp(pidFile)));
  ASSERT_FALSE(text.empty()) << "no pid in " << pidFile;
  ::kill(std::atoi(text.c_str()), SIGKILL);
}

TEST(RunProcess, ReportsHowTheChildEnded) {
  struct Case {
    std::string script;
    int exitCode;
    int termSignal;
  };
  const std::vector<Case> cases = {
      {"exit 0", 0, 0},
      {"exit 3", 3, 0},
      {"exit 255", 255, 0},
      {"kill -KILL $$", -1, SIGKILL},
      {"kill -SEGV $$", -1, SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto result = runShell(c.script);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->exitCode, c.exitCode);
    EXPECT_EQ(result->termSignal, c.termSignal);
    EXPECT_FALSE(result->timedOut);
  }
}

TEST(RunProcess, FailsOnlyWhenTheChildCannotStart) {
  TempDir dir;
  std::string notExecutable = dir.write("plain", "#!/bin/sh\nexit 0\n");
  struct Case {
    std::vector<std::string> argv;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"orvanta-no-such-program-here"}, "exec: \"orvanta-no-such-program-here\": executable file not found in $PATH"},
      {{dir.file("missing")}, "fork/exec " + dir.file("missing") + ": no such file or directory"},
      {{notExecutable}, "fork/exec " + notExecutable + ": permission denied"},
      {{}, "exec: no command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto result = runProcess(c.argv);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
  }
}

TEST(RunProcess, FindsTheProgramOnThePathAndPassesArgumentsUnchanged) {
  TempDir dir;
  std::string script = dir.write("orvanta-echo-args", "#!/bin/sh\nprintf '[%s]' \"$0\" \"$@\"\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  std::string oldPath = std::getenv("PATH");
  ::setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
  auto result = runProcess({"orvanta-echo-args", "a b", "", "'\"$x"}, {.stdoutMode = ChildOutput::Capture});
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->capturedStdout, "[" + script + "][a b][]['\"$x]");
}

TEST(RunProcess, CapturesBothStreamsBeyondThePipeBuffers) {
  // Both streams carry more than a pipe holds, interleaved, so a reader that drained one stream
  // before the other would stall the child for ever.
  auto result = runShell("i=0; while [ $i -lt 10 ]; do head -c 20000 /dev/zero | tr '\\0' o; "
                         "head -c 20000 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done; exit 7",
                         {.stdoutMode = ChildOutput::Capture, .stderrMode = ChildOutput::Capture});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->exitCode, 7);
  EXPECT_EQ(result->capturedStdout, std::string(200000, 'o'));
  EXPECT_EQ(result->capturedStderr, std::string(200000, 'e'));
}

TEST(RunProcess, ConnectsStandardStreamsAsAsked) {
  // The child is looked at from outside while it sleeps: a shell that inspected itself would
  // see the copies it makes of its own descriptors around redirections.
  TempDir dir;
  std::string pidFile = dir.file("pid");
  int leaked = ::open("/dev/null", O_RDONLY);  // without close-on-exec on purpose
  ASSERT_GE(leaked, 3);
  Result<ProcessResult> discarded = fail("not run");
  std::thread runner([&] {
    discarded = runProcess({"sh", "-c", "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 1000", pidFile},
                           {.stdoutMode = ChildOutput::Discard, .stderrMode = ChildOutput::Capture});
  });
  while (!std::filesystem::exists(pidFile)) std::this_thread::sleep_for(10ms);
  std::string procDir = "/proc/" + std::string(trimSpace(slurp(pidFile)));
  // Past the dynamic loader, which holds a descriptor of its own for a moment.
  for (;;) {
    std::string status = slurp(procDir + "/status");
    if (statusField(status, "Name") == "sleep" && statusField(status, "State").starts_with("S")) break;
    std::this_thread::sleep_for(10ms);
  }
  std::string fdDir = procDir + "/fd/";
  std::set<std::string> openFds;
  for (const auto& entry : std::filesystem::directory_iterator(fdDir)) openFds.insert(entry.path().filename());
  std::string stdinTarget = std::filesystem::read_symlink(fdDir + "0");
  std::string stdoutTarget = std::filesystem::read_symlink(fdDir + "1");
  std::string stderrTarget = std::filesystem::read_symlink(fdDir + "2");
  killRecordedPid(pidFile);
  runner.join();
  ::close(leaked);

  // Standard input and the discarded output are the null device, the captured one a pipe, and
  // nothing beyond 0 to 2 is open.
  EXPECT_EQ(openFds, (std::set<std::string>{"0", "1", "2"}));
  EXPECT_EQ(stdinTarget, "/dev/null");
  EXPECT_EQ(stdoutTarget, "/dev/null");
  EXPECT_TRUE(stderrTarget.starts_with("pipe:")) << stderrTarget;
  ASSERT_TRUE(discarded) << discarded.error().message;
  EXPECT_EQ(discarded->termSignal, SIGKILL);

  // Inherited output goes to the caller's own standard output.
  ::testing::internal::CaptureStdout();
  auto inherited = runShell("echo to-parent");
  std::string parentOut = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(inherited);
  EXPECT_EQ(parentOut, "to-parent\n");
  EXPECT_EQ(inherited->capturedStdout, "");

  // Discarded output reaches neither the caller nor the result.
  ::testing::internal::CaptureStdout();
  auto dropped = runShell("echo dropped", {.stdoutMode = ChildOutput::Discard});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->capturedStdout, "");
}

TEST(RunProcess, ChildStartsWithDefaultSignalMaskAndDispositions) {
  // The player blocks SIGTERM and SIGINT and ignores SIGPIPE; none of that may reach the child.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigset_t oldMask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask), 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldPipe {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &oldPipe), 0);

  // The shell replaces itself, so the status read is the child's own: a shell that forked a
  // reader would briefly block every signal of its own around the fork.
  auto status = runShell("exec cat /proc/self/status", {.stdoutMode = ChildOutput::Capture});
  // SIGTERM sent by the child to itself must end it at once.
  auto terminated = runShell("kill -TERM $$; exit 0");

  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);

  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(statusField(status->capturedStdout, "SigBlk"), "0000000000000000");
  EXPECT_EQ(statusField(status->capturedStdout, "SigIgn"), "0000000000000000");
  ASSERT_TRUE(terminated);
  EXPECT_EQ(terminated->termSignal, SIGTERM);
  EXPECT_EQ(terminated->exitCode, -1);
}

TEST(RunProcess, KillsTheChildWhenTheTimeoutExpires) {
  TempDir dir;
  std::string pidFile = dir.file("pid");
  auto result = runShell("echo $$ > " + pidFile + "; echo started >&2; exec sleep 1000",
                         {.stderrMode = ChildOutput::Capture, .timeout = 300ms});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(result->timedOut);
  EXPECT_EQ(result->termSignal, SIGKILL);
  EXPECT_EQ(result->exitCode, -1);
  EXPECT_EQ(result->capturedStderr, "started\n");
  // The child is gone and reaped.
  int pid = std::atoi(slurp(pidFile).c_str());
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);

  // A child that ends in time is not marked.
  auto quick = runShell("exit 4", {.timeout = 60s});
  ASSERT_TRUE(quick);
  EXPECT_FALSE(quick->timedOut);
  EXPECT_EQ(quick->exitCode, 4);
}

TEST(RunProcess, GrandchildrenHoldingThePipesDoNotHoldTheCaller) {
  TempDir dir;
  // After the timeout kill: the shell is gone, its sleeping child still holds standard error.
  std::string killedPid = dir.file("killed-grandchild");
  auto killed = runShell("echo before >&2; sleep 1000 & echo $! > " + killedPid + "; wait",
                         {.stderrMode = ChildOutput::Capture, .timeout = 300ms});
  killRecordedPid(killedPid);
  ASSERT_TRUE(killed) << killed.error().message;
  EXPECT_TRUE(killed->timedOut);
  EXPECT_EQ(killed->capturedStderr, "before\n");

  // Without a timeout: the shell ends normally and leaves a sleeping child on standard output.
  std::string leftPid = dir.file("left-grandchild");
  auto ended = runShell("echo done; sleep 1000 & echo $! > " + leftPid + "; exit 2",
                        {.stdoutMode = ChildOutput::Capture});
  killRecordedPid(leftPid);
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_EQ(ended->exitCode, 2);
  EXPECT_EQ(ended->capturedStdout, "done\n");
}

}  // namespace
}  // namespace orvanta

namespace orvanta {
namespace {

// In a child process of the test, since the shutdown state stays for the rest of the process.
TEST(TerminateRunningChildrenDeathTest, EndsTheRunningChildAndEveryLaterOne) {
  EXPECT_EXIT(
      {
        std::thread terminator([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          terminateRunningChildren(SIGTERM);
        });
        auto first = runProcess({"sleep", "30"});
        terminator.join();
        auto later = runProcess({"sleep", "30"});
        bool ok = first && first->termSignal == SIGTERM && later && later->termSignal == SIGTERM;
        std::_Exit(ok ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace orvanta
