// The page files embedded at build time (generated from ui/).
#pragma once

#include <span>

#include "core/app_context.hpp"

namespace korvalis {

std::span<const PageAsset> embedded_page_assets();

}  // namespace korvalis
