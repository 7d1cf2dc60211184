// Small file helpers for tests, the same on every system.
#include <fstream>
#include <sstream>

#include "tests/support/temp_folder.hpp"

namespace korvalis::testing {

void write_file(const std::filesystem::path& path, const std::string& content) {
  if (path.has_parent_path())
    std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
}

std::string read_file(const std::filesystem::path& path) {
  // Whole buffers, not byte by byte: iterators crawl through megabytes in debug builds.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace korvalis::testing
