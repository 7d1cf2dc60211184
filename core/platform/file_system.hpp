// Single entries of the file system, as an installation and a removal touch them: what is there
// (links not followed), and moving, copying and comparing files. On Windows every path goes to
// the system in its extended-length form where it is long.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace korvalis::platform {

// Whether anything is at `path`, a link whose target is missing included.
bool entry_exists(const std::filesystem::path& path) noexcept;

// Whether `path` is a directory itself, not a link to one.
bool is_plain_directory(const std::filesystem::path& path) noexcept;

// Puts the file `from` in the place of `to` in one step, replacing a file there.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& from,
                                                  const std::filesystem::path& to);

// Copies the file `from` to `to`, replacing a file there.
std::expected<void, std::error_code> copy_file_over(const std::filesystem::path& from,
                                                    const std::filesystem::path& to);

// Whether both paths lead to one existing file.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

// Removes `folder` when it is an empty directory (not a link); otherwise leaves it.
void remove_empty_folder(const std::filesystem::path& folder) noexcept;

}  // namespace korvalis::platform
