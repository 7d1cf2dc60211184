// The files an unpacking run keeps for itself in the install folder: its temporaries, one per
// entry beside the entry's target, and the lock that keeps two runs into one folder apart.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/platform/path.hpp"

namespace korvalis::install {

// The lock file at the top of the install folder, held for the whole unpacking.
inline constexpr std::string_view kUnpackLockFileName = "~korvalis-unpack.lock";

// A token for the temporaries of one run: 16 random lower-case hexadecimal digits.
std::string new_run_token();

// "~korvalis-unpack.TOKEN.INDEX.tmp": a name of fixed shape, whatever the target's name (a long
// target name could not take a suffix), that no user and no other program makes.
std::string temporary_name(std::string_view run_token, std::size_t index);

// Whether `name` is one of the unpacker's own names: a temporary of any run, or the lock.
bool is_unpacker_name(std::string_view name);
bool is_temporary_name(std::string_view name);

// Deletes the temporaries that earlier runs left where unpacking writes: at the top of
// `install_folder` and anywhere below its "resources" folder, links never followed. Only files
// with a temporary's name go; call it only while holding the folder's lock, so no live run's
// temporaries are among them.
void remove_left_temporaries(const platform::Path& install_folder);

}  // namespace korvalis::install
