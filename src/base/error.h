#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace orvanta {

/// An error value: the message text that the log shows for it, and the kind of failure that
/// callers branch on. The text is for people only; code never looks into it.
struct Error {
  std::string message;
  /// What failed, as the errno condition behind it (`errnoError`) or the one a maker chose;
  /// `std::errc{}` when nothing but the text tells.
  std::errc code{};

  /// Whether the error is of kind `kind`.
  [[nodiscard]] bool is(std::errc kind) const { return code == kind; }
  /// Returns an error of the same kind whose message is `prefix: inner`.
  [[nodiscard]] Error wrap(std::string_view prefix) const;
};

/// Makes an error from a message text.
[[nodiscard]] Error makeError(std::string message);

/// Makes an error of kind `code` from a message text.
[[nodiscard]] Error makeError(std::errc code, std::string message);

/// Makes an error "op path: reason" from an errno value, as file operations report it.
[[nodiscard]] Error errnoError(std::string_view op, std::string_view path, int errnoValue);

/// The text of an errno value, starting in lower case ("no such file or directory").
[[nodiscard]] std::string errnoText(int errnoValue);

/// A result that is either a value or an `Error`.
template <typename T>
using Result = std::expected<T, Error>;

/// A result without a value: success, or an `Error`.
using Status = std::expected<void, Error>;

/// Shorthand for returning an error from a function that yields a `Result`.
[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

/// Shorthand for returning an error of kind `code` from a function that yields a `Result`.
[[nodiscard]] inline std::unexpected<Error> fail(std::errc code, std::string message) {
  return std::unexpected(Error{std::move(message), code});
}

/// Shorthand for returning an existing error.
[[nodiscard]] inline std::unexpected<Error> fail(Error error) {
  return std::unexpected(std::move(error));
}

}  // namespace orvanta

/// Errors print as their message, the way the log's %v shows them.
template <>
struct fmt::formatter<orvanta::Error> : fmt::formatter<std::string_view> {
  auto format(const orvanta::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};
