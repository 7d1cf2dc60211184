// Which bundle entries are written where: the safe relative path of an entry and its kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis::install {

// The entry's name as plain components, or nothing when the entry is to be skipped: a name
// with a NUL, a directory entry, ".." climbing above the top, or a kept component that Windows
// cannot hold as a plain file name. A leading drive or root and every "." are dropped, so no
// entry can reach outside the install folder.
std::optional<std::vector<std::string>> entry_path(std::string_view stored_name);

enum class EntryKind { Launcher, Resource, Other };

// The launcher (any letter case, at the top) or a file below "resources" (prefix in any case).
EntryKind entry_kind(const std::vector<std::string>& components);

}  // namespace korvalis::install
