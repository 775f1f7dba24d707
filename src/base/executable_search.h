#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

/// Looks `name` up along a search path ("dir:dir:..."; empty means the PATH variable) and
/// returns the first regular file there that may be executed.
[[nodiscard]] std::optional<std::string> findExecutable(std::string_view name, std::string_view searchPath = {});

}  // namespace orvanta
