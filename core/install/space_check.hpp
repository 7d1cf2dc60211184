// The volume's free space, compared with what an installation will write before it writes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "core/platform/path.hpp"

namespace korvalis::install {

// Room kept beyond the files: the uninstaller's copy, the registry, the system's own use.
inline constexpr std::uint64_t kSpaceMargin = 64ull << 20;

// What a file of `size` bytes takes on the disk: whole 4 KiB clusters, as NTFS gives them.
std::uint64_t bytes_on_disk(std::uint64_t size);

// The sum, held at the largest value instead of wrapping: an archive may claim any size.
std::uint64_t add_sizes(std::uint64_t a, std::uint64_t b);

// "1,3 ГБ" or "512 МБ": a size in binary units, rounded up (`round_up`) or down, so that a
// needed size is never shown smaller, nor a free size larger, than it is.
std::string size_text(std::uint64_t bytes, bool round_up);

// "Недостаточно места на диске: для установки нужно N, свободно M".
std::string space_shortage_text(std::uint64_t needed, std::uint64_t free);

// Fails with the shortage text when the volume of the existing `folder` has less room than
// `bytes` (the files to write, as bytes_on_disk counts them) and the margin. A volume whose free
// space cannot be read passes: the writes then say what is wrong.
std::expected<void, std::string> check_free_space(const platform::Path& folder,
                                                  std::uint64_t bytes);

}  // namespace korvalis::install
