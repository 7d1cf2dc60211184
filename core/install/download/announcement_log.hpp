// The support log's line about the version answer: what it announced for the bundle's checks and
// what the build requires, so that the installation's result reads with what was checked.
#pragma once

#include <string>

#include "core/install/download/bundle_announcement.hpp"
#include "core/install/download/bundle_check.hpp"

namespace korvalis::install {

std::string announcement_summary(const BundleAnnouncement& announcement, const BundleTrust& trust);

}  // namespace korvalis::install
