// Single entries of the file system, as an installation and a removal touch them: what is there
// (links not followed), and moving, copying and comparing files. On Windows every path goes to
// the system in its extended-length form where it is long.
#pragma once

#include <expected>
#include <system_error>

#include "core/platform/path.hpp"

namespace korvalis::platform {

// Whether anything is at `path`, a link whose target is missing included.
bool entry_exists(const Path& path) noexcept;

// Whether `path`, links followed, leads to an entry: a link to nothing does not count.
bool leads_to_entry(const Path& path) noexcept;

// Whether `path`, links followed, leads to a directory.
bool leads_to_directory(const Path& path) noexcept;

// Whether `path` is a directory itself, not a link to one.
bool is_plain_directory(const Path& path) noexcept;

// Puts the file `from` in the place of `to` in one step, replacing a file there.
std::expected<void, std::error_code> replace_file(const Path& from, const Path& to);

// Copies the file `from` to `to`, replacing a file there.
std::expected<void, std::error_code> copy_file_over(const Path& from, const Path& to);

// Whether both paths lead to one existing file.
bool same_file(const Path& a, const Path& b) noexcept;

// Removes `folder` when it is an empty directory (not a link); otherwise leaves it.
void remove_empty_folder(const Path& folder) noexcept;

}  // namespace korvalis::platform
