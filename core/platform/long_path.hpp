// The form in which a path reaches the Windows file system: past the old length limit only the
// extended-length form ("\\?\C:\…", "\\?\UNC\server\share\…") is taken whole by every call.
#pragma once

#include <string>
#include <string_view>

#include "core/platform/path.hpp"

namespace korvalis::platform {

// From 248 units on: CreateDirectoryW's limit, the strictest of the calls the product makes.
inline constexpr std::size_t kLongPathFrom = 248;

// `full_path`, which is absolute and normalised already (as GetFullPathNameW makes it), in its
// extended-length form when it is long: a drive path gets "\\?\", a UNC path "\\?\UNC\" in
// place of its leading "\\". Short paths, paths already in that form or in the device form
// ("\\.\"), and anything that is neither a drive path nor a UNC path stay as they are.
std::u16string extended_length_path(std::u16string_view full_path);

// The path to hand to the file system: on Windows made absolute and normalised by the system,
// then given the extended-length form where it is long; elsewhere the path itself.
Path file_system_path(const Path& path);

}  // namespace korvalis::platform
