// Where a path finally leads and when two names are the same, as the system itself decides; for
// paths that decide what gets deleted.
#pragma once

#include <filesystem>

namespace korvalis::platform {

// The absolute path that `path` leads to, as far as it exists: links resolved and, on Windows,
// junctions, 8.3 short names and letter case too; the part that does not exist is appended as
// given. No trailing separator except on a root.
std::filesystem::path resolved_path(const std::filesystem::path& path);

// Whether two elements of a path (a root or a single name) are the same: byte for byte on POSIX,
// ignoring letter case the way the file system does on Windows.
bool same_path_element(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `inner` is `outer` or lies anywhere below it, element by element; both are taken as
// given, so resolve them first.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace korvalis::platform
