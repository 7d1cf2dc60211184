// The last step of writing a file: its temporary takes the target's place.
#pragma once

#include <expected>
#include <string>

#include "core/platform/held_files.hpp"
#include "core/platform/path.hpp"

namespace korvalis::install {

// Moves the written `temporary` over `target`, waiting while another program holds either (a
// refused move copies the data in instead), and reporting each wait through `waits`. On failure
// the temporary is gone and the text is the unpacking's, with who holds the file when it was held.
std::expected<void, std::string> move_temporary_into_place(const platform::Path& temporary,
                                                           const platform::Path& target,
                                                           const platform::HeldFileWaits& waits);

}  // namespace korvalis::install
