// The command line: the input's NUL-separated pieces are the arguments after the program name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "player/command_line.h"

// Splits the raw bytes into arguments, parses them and checks only refusals, for their exit status
// and text; options that parse are not examined.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvanta::fuzz::require;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args{"orvanta-display"};
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    // Without a further NUL the piece was the whole rest, so this empties it and ends the loop.
    // "a\0\0b" gives "a", "" and "b"; a trailing NUL adds no empty argument.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  auto options = orvanta::parseCommandLine(args);
  if (!options) {
    require(options.error().status == 0 || options.error().status == 2, "help ends with 0, an error with 2");
    // Empty text fails here too, so a refusal, help included, has to print something.
    require(options.error().stderrText.ends_with('\n'), "the text for standard error ends in a line break");
  }
  return 0;
}
