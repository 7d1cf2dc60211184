// Where a redirect leads: a Location header resolved against the address that answered it.
#pragma once

#include <string>
#include <string_view>

namespace korvalis::install {

// The absolute address that `location` names when `current` answered with it: an absolute
// address as it is, otherwise resolved against `current` (network-path, absolute-path,
// relative-path and query-only references, dot segments removed). The fragment is dropped:
// it is never sent. `current` is an absolute address.
std::string redirect_target(std::string_view current, std::string_view location);

}  // namespace korvalis::install
