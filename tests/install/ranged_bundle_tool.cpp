// Writes the new edition's bundle with its manifest, for the development server that the
// Windows suites install from by ranges: korvalis-ranged-bundle FILE.
#include <fstream>
#include <iostream>

#include "tests/install/ranged_bundles.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: korvalis-ranged-bundle FILE\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << korvalis::testing::make_manifest_zip(korvalis::testing::edition_items('n'), "2.0.0");
  return out.good() ? 0 : 1;
}
