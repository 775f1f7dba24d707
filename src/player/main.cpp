// orvanta-display: wires the start-up, display and control libraries together.
#include <string>
#include <vector>

#include "player/startup.h"
#include "player/play_until_stopped.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto setup = orvanta::startPlayer(args, orvanta::StartupPaths{});
  if (!setup) return setup.error();
  orvanta::playUntilStopped(std::move(*setup), orvanta::PlayPaths{});
}
