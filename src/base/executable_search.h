#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvanta {

/// Looks `name` up along a search path ("dir:dir:..."; empty means the PATH variable) and
/// returns the first regular file there that may be executed. When there is none, the error
/// `exec: "NAME": executable file not found in $PATH` is of kind `no_such_file_or_directory`.
[[nodiscard]] Result<std::string> findExecutable(std::string_view name, std::string_view searchPath = {});

}  // namespace orvanta
