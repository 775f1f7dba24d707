/*
 * Runs the player binary as a child process inside a sandbox of directories and collects its exit
 * status and output for tests. A Sandbox prepares the directories, the PlayerProcess constructor
 * forks and execs the sandbox script, and output goes to files there, which the waiting methods
 * poll. The child is reaped once, and rawStatus_ records that; the methods that signal or wait
 * check it first. PlayerProcess keeps a reference to its Sandbox, so the Sandbox must outlive it.
 * The run functions at the end wrap this cycle for whole runs.
 */
#include "player_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/png_codec.h"

namespace orvanta::e2e {

Sandbox::Sandbox() : root_(ORVANTA_SANDBOX_ROOT) {
  for (const auto& dir : {tmpDir(), etcDir(), dataDir(), homeDir()}) {
    std::filesystem::create_directories(dir);
  }
  // Mode 1777, as a real /tmp has: everyone may create files, but only owners may remove theirs.
  std::filesystem::permissions(tmpDir(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
}

void Sandbox::writeEtc(const std::string& name, const std::string& content) const {
  root_.write("etc/" + name, content);
}

std::string Sandbox::writeData(const std::string& name, const std::string& content) const {
  return root_.write("data/" + name, content);
}

std::vector<std::string> playlistWithGreyPicture(const Sandbox& sandbox, const std::string& playlist) {
  // 32 × 32 pixels of three bytes, each 90, make an even grey; the 96 passed to the encoder is one
  // row, 32 × 3.
  std::vector<uint8_t> rgb(32 * 32 * 3, 90);
  sandbox.writeData("playlist/a.png", encodePngRgb(32, 32, rgb, 96).value());
  std::string path = sandbox.writeData("playlist/playlist.json", playlist);
  return {"-dir", sandbox.dataDir() + "/playlist", "-playlist", path};
}

std::string sandboxExecPrefix(const Sandbox& sandbox) {
  // The single quotes keep each path one shell word even when it contains spaces.
  return std::string("/bin/sh '") + ORVANTA_SANDBOX_EXEC + "' '" + sandbox.rootDir() + "'";
}

PlayerProcess::PlayerProcess(const Sandbox& sandbox, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env)
    : sandbox_(sandbox) {
  // The environment is built from scratch, so a variable of the test process reaches the player
  // only if it is copied below.
  std::map<std::string, std::string> environment = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
      {"HOME", sandbox.homeDir()},
      {"SDL_VIDEODRIVER", "offscreen"},
  };
  if (const char* tz = std::getenv("TZ")) environment["TZ"] = tz;
  // In sanitizer builds every memory error still ends the run. Leaks are checked by the unit
  // tests only: the GL driver that SDL loads leaves allocations behind in libraries it has
  // already unloaded, which LeakSanitizer reports without any frame to attribute them to.
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  // Options already set are kept and joined with a colon: "a=1" becomes "a=1:detect_leaks=0".
  environment["ASAN_OPTIONS"] = asan + (asan.empty() ? "" : ":") + "detect_leaks=0";
  for (const char* name : {"UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  // The caller's entries come after the defaults and replace them. This has to happen before PATH
  // is copied to SANDBOX_PATH, or a PATH given by the test would be lost.
  for (const auto& [key, value] : env) environment[key] = value;
  // The sandbox script needs the system's tools; the player gets the PATH asked for.
  environment["SANDBOX_PATH"] = environment["PATH"];
  environment["PATH"] = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

  // The script enters a mount namespace of its own with the sandbox over /tmp and
  // /etc/orvanta-display, then execs the player in place.
  std::vector<std::string> argv = {"/bin/sh", ORVANTA_SANDBOX_EXEC, sandbox.rootDir(), ORVANTA_PLAYER_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  // execve wants null-terminated arrays of char pointers. These point into the strings of argv and
  // envStrings, so neither vector may change after this.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (const auto& [key, value] : environment) envStrings.push_back(key + "=" + value);
  std::vector<char*> cenv;
  for (auto& e : envStrings) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  std::string outPath = sandbox.stdoutPath();
  std::string errPath = sandbox.stderrPath();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);  // a process group of its own, like a service
    // A signal mask survives execve, so a SIGTERM blocked in the test process would stay blocked
    // in the player without this reset.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Mode "w" empties the file, so a second run in the same sandbox does not see the text of the
    // first.
    FILE* out = std::freopen(outPath.c_str(), "w", stdout);
    FILE* err = std::freopen(errPath.c_str(), "w", stderr);
    FILE* in = std::freopen("/dev/null", "r", stdin);
    // 126 means that redirection failed, 127 below that the exec did. _exit leaves out the exit
    // handlers and buffered output copied from the test process.
    if (!out || !err || !in) ::_exit(126);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
}

PlayerProcess::~PlayerProcess() {
  // A run still unreaped here, for example after a failed assertion, is killed and reaped so that
  // no process outlives its test.
  if (!rawStatus_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void PlayerProcess::signal(int signalNumber) const {
  // Once reaped, the process id may belong to another process, so nothing is sent any more.
  if (!rawStatus_) ::kill(pid_, signalNumber);
}

void PlayerProcess::signalGroup(int signalNumber) const {
  // A negative id addresses the process group, which the child leads because of its setpgid call.
  if (!rawStatus_) ::kill(-pid_, signalNumber);
}

bool PlayerProcess::finished() {
  if (rawStatus_) return true;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs. The status can be fetched only once, so
  // it is kept for wait.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) rawStatus_ = status;
  return rawStatus_.has_value();
}

bool PlayerProcess::waitForStderr(const std::string& text, std::chrono::milliseconds limit) {
  return waitForFileText(sandbox_.stderrPath(), text, limit);
}

bool PlayerProcess::waitForFileText(const std::string& path, const std::string& text,
                                    std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The end is checked before the file is read: text written just before the exit is then still
    // found. In the other order it could arrive between the two steps and be missed.
    bool ended = finished();
    if (orvanta::testing::slurp(path).find(text) != std::string::npos) return true;
    if (ended || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

RunResult PlayerProcess::wait(std::chrono::milliseconds limit) {
  // Later calls return the stored result at once, whatever their limit.
  if (result_) return *result_;
  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!finished()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timedOut = true;
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      rawStatus_ = status;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int status = *rawStatus_;
  // An exit with 3 gives 3, an end by SIGTERM (15) gives 143, and the SIGKILL (9) after a timeout
  // gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = orvanta::testing::slurp(sandbox_.stdoutPath());
  result.err = orvanta::testing::slurp(sandbox_.stderrPath());
  result_ = result;
  return result;
}

RunResult runPlayer(const Sandbox& sandbox, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, std::chrono::milliseconds limit) {
  PlayerProcess process(sandbox, args, env);
  return process.wait(limit);
}

RunResult runUntilThenStop(const Sandbox& sandbox, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const std::string& readyText) {
  PlayerProcess process(sandbox, args, env);
  // If the text does not appear in time, no SIGTERM is sent and wait allows another 30 seconds
  // before it kills the player, so timedOut shows the failure.
  if (process.waitForStderr(readyText, std::chrono::seconds(30))) process.signal(SIGTERM);
  return process.wait(std::chrono::seconds(30));
}

}  // namespace orvanta::e2e

namespace orvanta::e2e {

RunResult runUntilDebugLineThenStop(const Sandbox& sandbox, const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env, const std::string& readyText) {
  PlayerProcess process(sandbox, args, env);
  // The log is read through the host path of the directory that the player sees as /tmp.
  if (process.waitForFileText(sandbox.tmpDir() + "/quovix-debug.log", readyText, std::chrono::seconds(30))) {
    process.signal(SIGTERM);
  }
  return process.wait(std::chrono::seconds(30));
}

}  // namespace orvanta::e2e
