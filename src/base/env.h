#pragma once

#include <string>
#include <string_view>

namespace orvanta {

/// The value of an environment variable; unset and empty read the same: "".
[[nodiscard]] std::string getEnv(const char* name);

/// Whether a boolean switch value is on: exactly "1", or "true" in any letter case.
[[nodiscard]] bool envSwitchOn(std::string_view value);

}  // namespace orvanta
