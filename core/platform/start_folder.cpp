// The start folder: remembered when the process leaves it, the base of relative paths after.
#include "core/platform/start_folder.hpp"

#include <mutex>
#include <optional>

#include "core/platform/known_folders.hpp"

namespace korvalis::platform {
namespace {

namespace fs = std::filesystem;

std::mutex g_mutex;
std::optional<fs::path> g_left_folder;

}  // namespace

std::expected<void, std::error_code> leave_start_folder() {
  std::error_code error;
  const fs::path start = fs::current_path(error);
  if (error)
    return std::unexpected(error);
  fs::current_path(system_folder(), error);
  if (error)
    return std::unexpected(error);
  std::lock_guard lock(g_mutex);
  g_left_folder = start;
  return {};
}

fs::path from_start_folder(const fs::path& path) {
  // An empty text names no folder; made absolute, it would name the start folder itself.
  if (path.empty() || path.is_absolute())
    return path;
  std::optional<fs::path> base;
  {
    std::lock_guard lock(g_mutex);
    base = g_left_folder;
  }
  if (!base) {
    std::error_code error;
    base = fs::current_path(error);
    if (error)
      return path;
  }
  return *base / path;
}

}  // namespace korvalis::platform
