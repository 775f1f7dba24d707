#include "display/console.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <string_view>

#include "base/debug_log.h"
#include "base/file.h"
#include "base/format.h"

namespace orvanta {
namespace {

static_assert(KDSETMODE == 0x4B3A, "KDSETMODE request number");
static_assert(KD_GRAPHICS == 1, "KD_GRAPHICS argument");

// Issues an ioctl with an integer argument; the error reads "ioctl NAME PATH: reason".
Status ioctlWithInt(int fd, unsigned long request, int argument, std::string_view name,
                    const std::string& path) {
  if (::ioctl(fd, request, argument) == 0) return {};
  return fail(errnoError(fmt::format("ioctl {}", name), path, errno));
}

}  // namespace

Status setVTGraphics(const std::string& path) {
  // O_NOCTTY: a session leader without a terminal (a service) must not acquire the console as
  // its controlling terminal, which would expose it to the terminal's hang-up signal.
  auto fd = openFile(path, O_RDWR | O_NOCTTY);
  if (!fd) return fail(fd.error());
  // The descriptor closes on return, whatever the ioctl reported.
  return ioctlWithInt(fd->get(), KDSETMODE, KD_GRAPHICS, "KDSETMODE", path);
}

std::vector<std::string> vtGraphicsPaths(const ConsolePaths& paths) {
  std::vector<std::string> candidates;
  if (auto active = readFile(paths.activeTerminalFile)) {
    std::string_view name = trimSpace(*active);
    if (!name.empty()) candidates.push_back(paths.deviceDir + std::string(name));
  }
  candidates.insert(candidates.end(), paths.fallbackDevices.begin(), paths.fallbackDevices.end());
  return candidates;
}

void blankConsole(const ConsoleAccess& console) {
  for (const std::string& path : vtGraphicsPaths(console.paths)) {
    if (console.setGraphics(path)) {
      debugLogf("blankConsole: KD_GRAPHICS auf {}", path);
      return;
    }
  }
}

}  // namespace orvanta
