/*
 * Reads environment variables as owned strings, with null turned into empty, and interprets
 * boolean switch values strictly.
 */
#include "base/env.h"

#include <cstdlib>

#include "base/format.h"

namespace orvanta {

std::string getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool envSwitchOn(std::string_view value) { return value == "1" || equalsIgnoringCase(value, "true"); }

}  // namespace orvanta
