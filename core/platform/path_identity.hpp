// Where a path finally leads and when two names are the same, as the system itself decides; for
// paths that decide what gets deleted.

#include "core/platform/path.hpp"
#pragma once

namespace korvalis::platform {

// The absolute path that `path` leads to, as far as it exists: links resolved and, on Windows,
// junctions, 8.3 short names and letter case too; the part that does not exist is appended as
// given. No trailing separator except on a root.
Path resolved_path(const Path& path);

// Whether two elements of a path (a root or a single name) are the same: byte for byte on POSIX,
// ignoring letter case the way the file system does on Windows.
bool same_path_element(const Path& a, const Path& b);

// True when `inner` is `outer` or lies anywhere below it, element by element; both are taken as
// given, so resolve them first.
bool is_within(const Path& inner, const Path& outer);

}  // namespace korvalis::platform
