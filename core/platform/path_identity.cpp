// Containment built on the platform's own notion of equal path elements.
#include "core/platform/path_identity.hpp"

#include <algorithm>

namespace korvalis::platform {

bool is_within(const Path& inner, const Path& outer) {
  const auto [outer_end, inner_end] =
      std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end(), same_path_element);
  return outer_end == outer.end();
}

}  // namespace korvalis::platform
