#include "video/mpv_launch.h"

#include <cstring>
#include <vector>

#include "base/debug_log.h"
#include "base/executable_search.h"
#include "base/file.h"
#include "base/format.h"
#include "base/log.h"
#include "base/child_process.h"
#include "video/mpv_output_args.h"
#include "video/video_orientation.h"

namespace orvanta {
namespace {

void append(std::vector<std::string>& args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
}

// The failure text of a child that did not exit with status 0: "exit status N", or
// "signal: NAME" for a signal.
std::string endText(const ProcessResult& result) {
  if (result.termSignal != 0) {
    const char* name = ::strsignal(result.termSignal);
    std::string text = name != nullptr ? name : "unknown signal";
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return "signal: " + text;
  }
  return fmt::format("exit status {}", result.exitCode);
}

void logFailure(const std::string& videoPath, const Error& error) {
  logf("⚠️ Video-Abspielen (mpv) fehlgeschlagen: {}: {}", videoPath, error);
  if (error.is(std::errc::no_such_file_or_directory)) {
    logLine("   mpv nicht gefunden. Installieren: sudo apt install mpv");
  }
}

}  // namespace

bool runVideoPlayer(const std::string& videoPath, Orientation orientation, const std::string& qrPngPath,
                    int32_t screenWidth, int32_t screenHeight, const MpvLaunchOptions& options) {
  std::vector<std::string> args = {
      "--no-audio", "--fullscreen", "--no-input-default-bindings", "--no-osd-bar", "--screenshot-sw=yes",
  };
  // The socket's path lies in the shared /tmp: whatever is left there goes (unlink never follows
  // a link). What cannot be removed is not ours to hand to mpv, and the video plays without IPC.
  std::string ipcSocketPath;
  if (auto removed = removePath(options.ipcSocketPath); removed || removed.error().is(std::errc::no_such_file_or_directory)) {
    ipcSocketPath = options.ipcSocketPath;
    args.push_back("--input-ipc-server=" + ipcSocketPath);
  } else {
    debugLogf("mpv-IPC-Socket nicht entfernbar, Video ohne IPC: {}", removed.error());
  }
  const std::vector<std::string> drmModeArgs = getMpvDrmModeArgs(options.environment, screenWidth, screenHeight);
  append(args, options.decodeArgs->get(videoPath, drmModeArgs, options.environment, options.wait.watchdog));
  append(args, getMpvVideoPerformanceArgs(options.environment));
  append(args, drmModeArgs);
  if (int rotation = videoRotationFor(orientation, videoPath); rotation != 0) {
    args.push_back(fmt::format("--video-rotate={}", rotation));
  }
  if (!qrPngPath.empty()) {
    append(args, qrOverlayArgs(qrPngPath, orientation, screenWidth, screenHeight, options.scripts));
  }
  debugLogf("mpv args: {}", listText(args));
  // Whatever the file is called, mpv takes it as a file, never as an option.
  args.push_back("--");
  args.push_back(videoPath);

  auto program = findExecutable(options.program, options.searchPath);
  if (!program) {
    logFailure(videoPath, program.error());
    return false;
  }
  args.insert(args.begin(), *program);
  auto mpv = startProcess(args);
  if (!mpv) {
    logFailure(videoPath, mpv.error());
    return false;
  }
  // A stuck video was not played; the wait has logged why it was ended.
  if (waitForMpv(**mpv, ipcSocketPath, videoPath, options.wait) == MpvWaitOutcome::EndedStuck) return false;
  const ProcessResult& result = (*mpv)->result();
  if (result.exitCode == 0 && result.termSignal == 0) return true;
  logFailure(videoPath, makeError(endText(result)));
  return false;
}

}  // namespace orvanta
