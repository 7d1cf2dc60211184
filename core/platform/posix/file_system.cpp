// Single entries on POSIX: std::filesystem reports the system's own errors here.
#include "core/platform/file_system.hpp"

namespace korvalis::platform {

namespace fs = std::filesystem;

// Queries turn an error into false, while replacing and copying return it. Those built on
// symlink_status judge the entry itself, so a dangling link exists here but leads nowhere in
// leads_to_entry.
bool entry_exists(const fs::path& path) noexcept {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

bool leads_to_entry(const fs::path& path) noexcept {
  std::error_code error;
  return fs::exists(path, error);
}

bool leads_to_directory(const fs::path& path) noexcept {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool is_plain_directory(const fs::path& path) noexcept {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error));
}

// A rename puts the new file in place in one step, but cannot cross file systems.
std::expected<void, std::error_code> replace_file(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (error)
    return std::unexpected(error);
  return {};
}

std::expected<void, std::error_code> copy_file_over(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error)
    return std::unexpected(error);
  return {};
}

bool same_file(const fs::path& a, const fs::path& b) noexcept {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// The check keeps links and files from being removed; a folder that still has entries makes
// fs::remove fail, and that error is dropped.
void remove_empty_folder(const fs::path& folder) noexcept {
  std::error_code error;
  if (is_plain_directory(folder))
    fs::remove(folder, error);
}

}  // namespace korvalis::platform
