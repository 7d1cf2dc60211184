// Recursive deletion on POSIX that walks the tree itself and removes links as entries, never
// entering them; Windows has its own walk over the Win32 calls.
#include "core/platform/file_deletion.hpp"

#include "core/platform/file_links.hpp"

namespace korvalis::platform {
namespace {

namespace fs = std::filesystem;

// A read-only file refuses deletion on Windows; a directory without write permission refuses
// the deletion of its entries on POSIX.
void allow_deletion(const fs::path& path) {
  std::error_code error;
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
}

FileOutcome remove_one(const fs::path& path) {
  std::error_code error;
  if (fs::remove(path, error) || !error)
    return {};
  allow_deletion(path);
  if (fs::remove(path, error) || !error)
    return {};
  return std::unexpected(FileFailure{path, error});
}

FileOutcome remove_link_entry(const fs::path& path) {
  // The link only: what it points to is not ours.
  if (auto removed = remove_link(path); !removed)
    return std::unexpected(FileFailure{path, removed.error()});
  return {};
}

}  // namespace

std::vector<fs::path> direct_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());
  return entries;
}

FileOutcome delete_tree(const fs::path& path) {
  // Asked first: on Windows a junction looks like a directory to std::filesystem.
  if (is_link(path))
    return remove_link_entry(path);
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::exists(status))
    return {};
  FirstFailure failure;
  if (fs::is_directory(status)) {
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
      allow_deletion(path);
    for (const fs::path& entry : direct_entries(path))
      failure.add(delete_tree(entry));
  }
  failure.add(remove_one(path));
  return failure.result();
}

FileOutcome delete_file(const fs::path& path) {
  if (is_link(path))
    return remove_link_entry(path);
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (!error && fs::exists(status) && !fs::is_directory(status))
    return remove_one(path);
  return {};
}

}  // namespace korvalis::platform
