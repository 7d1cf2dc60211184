// Bundles with a manifest for the installations from ranges, on either system: an old and a new
// edition of one launcher that differ in a few entries, and what a full install of each leaves.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/install/zip_builder.hpp"

namespace korvalis::testing {

// Files below an install folder, by their path with "/", to their content.
using InstalledFiles = std::map<std::string, std::string>;

// The entries of an edition: a launcher, resources of every method the builder writes and one
// large stored resource. The new edition ('n') changes three resources of the old one ('o'),
// the large one among them, and adds one; its launcher is the same.
std::vector<ZipItem> edition_items(char edition);

// The names of the new edition's entries that differ from the old one's or are new.
std::vector<std::string> changed_in_new_edition();

// What a full installation of `items` writes (the launcher and the resources).
InstalledFiles installed_files(const std::vector<ZipItem>& items);

// Varied bytes from `seed`, compressible by about half.
std::string varied_content(std::size_t size, std::uint32_t seed);

}  // namespace korvalis::testing
