// Executable path from /proc/self/exe and arguments from /proc/self/cmdline.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/platform/executable.hpp"
#include "core/platform/unicode.hpp"

namespace korvalis::platform {

// Reads what the kernel publishes about this process under /proc and turns it into well-formed
// UTF-8, so bytes of a name that are not UTF-8 come back as U+FFFD.
std::expected<std::string, std::error_code> executable_path() {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return std::unexpected(error);
  return sanitize_utf8(target.native());
}

std::vector<std::string> process_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < raw.size()) {
    // Each argument ends in a NUL: "a\0b\0" yields "a" from 0 to 1, then "b" from 2 to 3, and
    // stops at 4. An empty argument is kept as an empty string.
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos)
      end = raw.size();
    arguments.push_back(sanitize_utf8(std::string_view(raw).substr(start, end - start)));
    start = end + 1;
  }
  return arguments;
}

}  // namespace korvalis::platform
