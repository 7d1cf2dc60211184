// Deleting what the product deletes, without ever following a link out of the place deleted.
#pragma once

#include <vector>

#include "core/platform/held_files.hpp"
#include "core/platform/path.hpp"

namespace korvalis::platform {

// The direct entries of `folder`, listed whole before anything is deleted from it, so that a
// listing never runs over entries being removed; empty when the folder cannot be listed.
std::vector<Path> direct_entries(const Path& folder);

// Deletes `path`: a directory with everything in it, anything else (a link included) as itself;
// links are removed, never followed, and read-only entries are deleted too. Whatever cannot be
// deleted stays; the rest goes on. The failure is the first entry's that stayed, a held file's
// preferred, so that a caller may wait for it and try again.
FileOutcome delete_tree(const Path& path);

// Deletes `path` unless it is a directory: a file, or a link as itself (whatever it points to),
// read-only ones too. A failure leaves it in place. Nothing there, or a directory, is no failure.
FileOutcome delete_file(const Path& path);

}  // namespace korvalis::platform
