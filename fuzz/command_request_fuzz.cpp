// One request line of the command socket, from decoding to the action it runs.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/command_socket.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int actionsRun = 0;
  auto count = [&actionsRun] { ++actionsRun; };
  const orvanta::CommandActions actions{count, count, count, count};
  orvanta::handleCommandLine(std::string_view(reinterpret_cast<const char*>(data), size), actions);
  orvanta::fuzz::require(actionsRun <= 1, "a line runs at most one action");
  return 0;
}
