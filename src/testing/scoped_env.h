#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

/// Sets and unsets environment variables for the life of the object, then restores them.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->value) {
        ::setenv(it->name.c_str(), it->value->c_str(), 1);
      } else {
        ::unsetenv(it->name.c_str());
      }
    }
  }

  /// Sets `name` to `value`.
  void set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  /// Removes `name`.
  void unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
  }

 private:
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };
  void save(const std::string& name) {
    const char* old = ::getenv(name.c_str());
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
  }
  std::vector<Saved> saved_;
};

}  // namespace orvanta::testing
