// orvanta-display: wires the start-up, display and control libraries together.
#include <string>
#include <vector>

#include "player/loop_requests.h"
#include "player/play_until_stopped.h"
#include "player/startup.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // The one way into the loop, made before the signal watcher posts to it. The process ends
  // without leaving this frame, so it outlives every thread that posts.
  orvanta::LoopRequests requests;
  auto setup = orvanta::startPlayer(args, orvanta::StartupPaths{}, requests);
  if (!setup) return setup.error();
  orvanta::playUntilStopped(std::move(*setup), orvanta::PlayPaths{}, requests);
}
