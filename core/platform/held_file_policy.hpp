// How long to wait for a file that another program holds for a moment: an antivirus scanning a
// new executable, a search indexer, a backup tool. Pure, so that the waits are the same on every
// system and can be read off a table.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace korvalis::platform {

// Why the system refused an operation on a file, as far as waiting may change it.
enum class FileRefusal {
  Other,         // waiting changes nothing: not found, a full disk, a bad name
  Sharing,       // another handle does not share the access asked for (or the file is busy)
  Lock,          // a byte range of it is locked
  AccessDenied,  // denied: a scanner's filter, a file being deleted, a running program's image
};

// The first wait; each later one doubles it, up to 64 times it: about 13 s in all by default.
inline constexpr std::chrono::milliseconds kFirstHeldFileWait{50};

// The wait before retry number `retry` (1 for the first) after `refusal`, or nothing when the
// operation should not be tried again: a refusal that waiting cannot change, or the waits used up.
std::optional<std::chrono::milliseconds> held_file_wait(
    FileRefusal refusal, std::size_t retry,
    std::chrono::milliseconds first_wait = kFirstHeldFileWait);

// Whether a move still refused after the waits may put the data in place by copying instead: a
// scanner may deny renaming a file it reads and still let it be read.
bool copies_after_refused_move(FileRefusal refusal);

}  // namespace korvalis::platform
