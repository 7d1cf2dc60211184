// The application's identifier, shared by every layer: the web view keeps the product's data in a
// folder of this name under the user's local application data, which the removal deletes.
#pragma once

#include <string_view>

namespace korvalis {

inline constexpr std::string_view kAppIdentifier = "com.korvalis.installer";

}  // namespace korvalis
