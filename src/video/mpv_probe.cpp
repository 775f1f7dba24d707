#include "video/mpv_probe.h"

#include <sys/stat.h>

#include <vector>

#include "base/debug_log.h"
#include "base/format.h"
#include "base/process.h"

namespace orvanta {
namespace {

// The longest part of mpv's output that the debug line quotes, in bytes.
constexpr size_t kExcerptBytes = 400;

// What mpv writes with "-v" when a hardware decoder is in use.
constexpr std::string_view kHardwareDecodingText = "Using hardware decoding";

// The collected output trimmed, cut to its first 400 bytes and "..." when longer.
std::string outputExcerpt(std::string_view output) {
  std::string_view trimmed = trimSpace(output);
  if (trimmed.size() <= kExcerptBytes) return std::string(trimmed);
  return std::string(trimmed.substr(0, kExcerptBytes)) + "...";
}

}  // namespace

bool mpvProbeEnabled(const MpvEnvironment& environment) {
  std::string value = asciiLower(trimSpace(environment.probe));
  return value == "1" || value == "true" || value == "yes";
}

bool probeMpvHardwareDecoding(std::string_view profileName, std::span<const std::string> profileArgs,
                              const std::string& videoPath, std::span<const std::string> extraArgs,
                              const MpvProbeOptions& options) {
  struct stat st {};
  if (videoPath.empty() || ::stat(videoPath.c_str(), &st) != 0) return false;

  std::vector<std::string> argv = {options.program, "--no-config", "--no-audio", "--length=0.01", "-v"};
  argv.insert(argv.end(), profileArgs.begin(), profileArgs.end());
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  argv.push_back("--");
  argv.push_back(videoPath);

  // Exit status and start failures do not matter: only what mpv said counts.
  SpawnOptions spawn{.stdoutMode = ChildOutput::Discard, .stderrMode = ChildOutput::Capture, .timeout = options.timeout};
  if (ServiceNotifier* watchdog = options.watchdog; watchdog != nullptr && watchdog->feedInterval()) {
    spawn.whileWaiting = [watchdog] { watchdog->feed(); };
    spawn.whileWaitingEvery = *watchdog->feedInterval();
  }
  auto run = runProcess(argv, spawn);
  std::string output = run ? std::move(run->capturedStderr) : std::string();
  if (output.find(kHardwareDecodingText) != std::string::npos) return true;
  if (debugEnabled()) {
    debugLogf("mpv probe {}: no hardware decoding (output excerpt: {})", profileName, outputExcerpt(output));
  }
  return false;
}

}  // namespace orvanta
