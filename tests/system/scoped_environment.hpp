// Environment variables set or unset for one test, restored when it ends.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace korvalis::testing {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_)
      apply(name, value);
  }

  // Sets `name` to `value`, or unsets it when `value` is empty.
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* current = std::getenv(name.c_str());
      saved_[name] = current ? std::optional<std::string>(current) : std::nullopt;
    }
    apply(name, value);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace korvalis::testing
