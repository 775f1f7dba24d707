#pragma once

#include <string>
#include <utility>

#include "base/error.h"

namespace orvanta {

/// A shared library loaded at run time. It stays loaded for the life of the process: a library
/// with threads of its own (a media player's) cannot be unloaded safely.
class SharedLibrary {
 public:
  /// Loads `name` as the dynamic linker finds it, binding every symbol at once and keeping them
  /// out of the global namespace. The error reads "load NAME: reason".
  [[nodiscard]] static Result<SharedLibrary> open(const std::string& name);

  /// The address of `symbol`; the error reads "NAME: no symbol SYMBOL".
  [[nodiscard]] Result<void*> symbol(const char* symbol) const;

 private:
  SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}

  void* handle_;
  std::string name_;
};

}  // namespace orvanta
