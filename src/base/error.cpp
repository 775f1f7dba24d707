/*
 * Builds error values whose text can gain context on its way up while the kind stays fixed for
 * callers to test.
 */
#include "base/error.h"

#include <cstring>

namespace orvanta {

Error Error::wrap(std::string_view prefix) const {
  return Error{fmt::format("{}: {}", prefix, message), code};
}

Error makeError(std::string message) { return Error{std::move(message)}; }

Error makeError(std::errc code, std::string message) { return Error{std::move(message), code}; }

std::string errnoText(int errnoValue) {
  std::string text = std::strerror(errnoValue);
  // A capital is lowered unless another follows: "No such file" becomes "no such file", while a
  // text opening with an acronym keeps it.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error errnoError(std::string_view op, std::string_view path, int errnoValue) {
  const auto code = static_cast<std::errc>(errnoValue);
  if (path.empty()) return Error{fmt::format("{}: {}", op, errnoText(errnoValue)), code};
  return Error{fmt::format("{} {}: {}", op, path, errnoText(errnoValue)), code};
}

}  // namespace orvanta
