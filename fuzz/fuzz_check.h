#pragma once

#include <cstdio>
#include <cstdlib>

namespace orvanta::fuzz {

/// Ends the run as a finding when a property of the code under test does not hold.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property does not hold: %s\n", property);
  std::abort();
}

}  // namespace orvanta::fuzz
