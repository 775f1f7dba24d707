#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace orvanta::e2e {

/// A private file system view for one player run: fresh directories that stand in for /tmp,
/// /etc/orvanta-display and the home directory inside the run's own mount namespace.
class Sandbox {
 public:
  Sandbox();

  /// The sandbox's root: tmp, etc and overlay below it, as scripts/sandbox_exec.sh expects.
  [[nodiscard]] std::string rootDir() const { return root_.path(); }
  /// The directory mounted over /tmp.
  [[nodiscard]] std::string tmpDir() const { return root_.file("tmp"); }
  /// The directory mounted over /etc/orvanta-display.
  [[nodiscard]] std::string etcDir() const { return root_.file("etc"); }
  /// A directory for the test's own files (playlists, media); visible to the player unchanged.
  [[nodiscard]] std::string dataDir() const { return root_.file("data"); }
  /// The home directory of the run.
  [[nodiscard]] std::string homeDir() const { return root_.file("home"); }
  /// Where the run's standard output and standard error go.
  [[nodiscard]] std::string stdoutPath() const { return root_.file("stdout"); }
  [[nodiscard]] std::string stderrPath() const { return root_.file("stderr"); }
  /// Scratch space for the overlay that gives /etc an orvanta-display directory when the
  /// machine has none.
  [[nodiscard]] std::string overlayDir() const { return root_.file("overlay"); }

  /// Writes a file under /etc/orvanta-display as the player will see it.
  void writeEtc(const std::string& name, const std::string& content) const;
  /// Writes a file into the data directory and returns its path.
  std::string writeData(const std::string& name, const std::string& content) const;

 private:
  orvanta::testing::TempDir root_;
};

/// What a finished run left behind.
struct RunResult {
  /// Exit status, or 128 + signal number when a signal ended it.
  int status = -1;
  std::string out;
  std::string err;
  /// Whether the run had to be killed after the time limit.
  bool timedOut = false;
};

/// One run of the built player binary inside `unshare -m`, with the sandbox's directories
/// bind-mounted over /tmp and /etc/orvanta-display and a clean environment.
class PlayerProcess {
 public:
  /// Starts the player with `args` (without the program name) and the extra environment.
  PlayerProcess(const Sandbox& sandbox, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {});
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;
  ~PlayerProcess();

  /// The player's process id (the sandbox's process execs it in place).
  [[nodiscard]] pid_t pid() const { return pid_; }
  /// Sends a signal to the player.
  void signal(int signalNumber) const;
  /// Sends a signal to the player's whole process group, as a service manager does.
  void signalGroup(int signalNumber) const;
  /// Whether the player has ended (reaps it when it has).
  bool finished();
  /// Waits until standard error contains `text`; false after `limit` or when the player ended
  /// without writing it.
  bool waitForStderr(const std::string& text, std::chrono::milliseconds limit);
  /// Waits until the file at `path` (a host path) contains `text`; false after `limit` or when
  /// the player ended without writing it.
  bool waitForFileText(const std::string& path, const std::string& text, std::chrono::milliseconds limit);
  /// Waits for the end of the run; sends SIGKILL after `limit`.
  RunResult wait(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  const Sandbox& sandbox_;
  pid_t pid_ = -1;  // The unshare process, which execs the player in place.
  std::optional<int> rawStatus_;  // waitpid status once reaped
  std::optional<RunResult> result_;
};

/// Writes `playlist` and the small grey picture `a.png` it may name into `sandbox`'s data
/// directory; returns the player's arguments that play it.
std::vector<std::string> playlistWithGreyPicture(const Sandbox& sandbox, const std::string& playlist);

/// The shell words that run the command following them inside `sandbox`'s mount namespace,
/// with the sandbox's directories over /tmp and /etc/orvanta-display.
std::string sandboxExecPrefix(const Sandbox& sandbox);

/// Runs the player to its end and returns what it left behind.
RunResult runPlayer(const Sandbox& sandbox, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(30));

/// Runs the player until its standard error shows `readyText` (or it ends), then sends SIGTERM
/// and waits for its end.
RunResult runUntilThenStop(const Sandbox& sandbox, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const std::string& readyText);

/// Like `runUntilThenStop`, but waits for `readyText` in the debug log.
RunResult runUntilDebugLineThenStop(const Sandbox& sandbox, const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env, const std::string& readyText);

}  // namespace orvanta::e2e
