// korvalis-bundle's command line.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/bundle_maker/make_bundle.hpp"

namespace korvalis::bundle_maker {

// The job the arguments (without the program's name) ask for; nothing for --help; a usage error.
std::expected<std::optional<BundleJob>, std::string> parse_arguments(
    std::span<const std::string_view> arguments);

std::string usage_text();

}  // namespace korvalis::bundle_maker
