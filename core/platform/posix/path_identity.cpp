// Path identity on POSIX: the kernel resolves links, and names are compared byte for byte.
#include "core/platform/path_identity.hpp"

namespace korvalis::platform {

namespace fs = std::filesystem;

fs::path resolved_path(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::weakly_canonical(path, error);
  if (error)
    result = fs::absolute(path, error).lexically_normal();
  if (!result.has_filename() && result.has_relative_path())
    result = result.parent_path();
  return result;
}

bool same_path_element(const fs::path& a, const fs::path& b) {
  return a.native() == b.native();
}

}  // namespace korvalis::platform
