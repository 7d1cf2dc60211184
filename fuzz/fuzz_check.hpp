// What every fuzz target shares: a property that does not hold ends the run as a finding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace korvalis::fuzz {

// abort() is what libFuzzer records as a crash, with the input that caused it.
inline void check(bool holds, const char* property) {
  if (holds)
    return;
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace korvalis::fuzz
