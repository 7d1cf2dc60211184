// The start folder: remembered when the process leaves it, the base of relative paths after.
#include "core/platform/start_folder.hpp"

#include <mutex>
#include <optional>

#include "core/platform/current_folder.hpp"
#include "core/platform/known_folders.hpp"

namespace korvalis::platform {
namespace {

std::mutex g_mutex;
std::optional<Path> g_left_folder;

}  // namespace

std::expected<void, std::error_code> leave_start_folder() {
  const auto start = current_folder();
  if (!start)
    return std::unexpected(start.error());
  if (const auto changed = change_current_folder(system_folder()); !changed)
    return changed;
  std::lock_guard lock(g_mutex);
  g_left_folder = *start;
  return {};
}

Path from_start_folder(const Path& path) {
  // An empty text names no folder; made absolute, it would name the start folder itself.
  if (path.empty() || path.is_absolute())
    return path;
  std::optional<Path> base;
  {
    std::lock_guard lock(g_mutex);
    base = g_left_folder;
  }
  if (!base) {
    const auto current = current_folder();
    if (!current)
      return path;
    base = *current;
  }
  return *base / path;
}

}  // namespace korvalis::platform
