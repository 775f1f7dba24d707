#pragma once

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace orvanta::testing {

/// What the fake mpv does; it picks its behaviour by the value of its "--hwdec=" option.
struct FakeMpvBehaviour {
  /// Decoders for which it writes "Using hardware decoding" to standard error.
  std::vector<std::string> hardwareDecoders = {};
  /// Decoders for which it then sleeps until killed.
  std::vector<std::string> hangingDecoders = {};
  /// Written to standard error on every run, first.
  std::string stderrText = {};
  /// Written to standard output on every run.
  std::string stdoutText = {};
  /// The exit status of a run that does not hang.
  int exitStatus = 0;
  /// When set, a run that does not hang becomes the IPC stand-in (fake_mpv_ipc) on the socket of
  /// "--input-ipc-server=" ("-" without one) with these arguments: SECONDS POSITION [FLAGS].
  std::string playing = {};
};

/// A shell script named "mpv" in a directory of its own that records each run's arguments.
class FakeMpv {
 public:
  /// Writes the script into `dir`.
  FakeMpv(const TempDir& dir, const FakeMpvBehaviour& behaviour) : dir_(dir.path()) {
    dir.write("stderr.txt", behaviour.stderrText);
    dir.write("stdout.txt", behaviour.stdoutText);
    std::string script = "#!/bin/sh\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + dir_ + "/calls'\n"
                         "echo '--end--' >> '" + dir_ + "/calls'\n"
                         "hwdec=--none--\n"
                         "ipc=-\n"
                         "for a in \"$@\"; do case \"$a\" in --hwdec=*) hwdec=${a#--hwdec=};; "
                         "--input-ipc-server=*) ipc=${a#--input-ipc-server=};; esac; done\n"
                         "cat '" + dir_ + "/stderr.txt' >&2\n"
                         "cat '" + dir_ + "/stdout.txt'\n"
                         "case ' " + joined(behaviour.hardwareDecoders) + " ' in *\" $hwdec \"*)\n"
                         "  echo \"[vd] Using hardware decoding ($hwdec).\" >&2;; esac\n"
                         "case ' " + joined(behaviour.hangingDecoders) + " ' in *\" $hwdec \"*)\n"
                         "  echo $$ >> '" + dir_ + "/hung'; exec sleep 1000;; esac\n"
                         + playingLine(behaviour.playing) +
                         "exit " + std::to_string(behaviour.exitStatus) + "\n";
    program_ = dir.write("mpv", script);
    ::chmod(program_.c_str(), 0755);
  }

  /// The script's path.
  [[nodiscard]] const std::string& program() const { return program_; }
  /// The directory holding the script, to put first on the search path.
  [[nodiscard]] const std::string& dir() const { return dir_; }

  /// The arguments of every run so far, in order.
  [[nodiscard]] std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> runs(1);
    std::istringstream in(slurp(dir_ + "/calls"));
    for (std::string line; std::getline(in, line);) {
      if (line == "--end--") {
        runs.emplace_back();
      } else {
        runs.back().push_back(line);
      }
    }
    runs.pop_back();
    return runs;
  }

  /// The process ids of the runs that went to sleep.
  [[nodiscard]] std::vector<int> hungPids() const {
    std::vector<int> pids;
    std::istringstream in(slurp(dir_ + "/hung"));
    for (int pid; in >> pid;) pids.push_back(pid);
    return pids;
  }

 private:
  static std::string playingLine(const std::string& playing) {
    if (playing.empty()) return "";
    return std::string("exec '") + ORVANTA_FAKE_MPV_IPC + "' \"$ipc\" " + playing + "\n";
  }

  static std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
  }

  std::string dir_;
  std::string program_;
};

}  // namespace orvanta::testing
