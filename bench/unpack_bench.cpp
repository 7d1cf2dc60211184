// Times the product's unpacking alone: the bundle is read into memory first, then unpacked into
// an empty folder as the installation does it; prints one JSON line.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "bench/cpu_time.hpp"
#include "core/install/unpack/unpack.hpp"
#include "core/platform/paths.hpp"

// Loads the whole bundle before either clock starts, so reading it is not measured, then times the
// unpacking and the launcher check together. Figures are printed only on success; a wrong argument
// count exits with 2, a failed read, unpack or check with 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: korvalis-bench-unpack BUNDLE.zip TARGET_FOLDER\n";
    return 2;
  }
  std::error_code error;
  const auto size = std::filesystem::file_size(argv[1], error);
  // On error file_size returns the largest possible value, which must not become an allocation
  // size.
  std::vector<char> bundle(error ? 0 : size);
  std::ifstream file(argv[1], std::ios::binary);
  if (error || !file.read(bundle.data(), static_cast<std::streamsize>(bundle.size()))) {
    std::cerr << "korvalis-bench-unpack: cannot read " << argv[1] << "\n";
    return 1;
  }
  const double cpu_start = korvalis::bench::cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  const auto folder = korvalis::platform::path_from_utf8(argv[2]);
  const auto found = korvalis::install::unpack_bundle(bundle, folder);
  // The check needs the unpacking's result; if that failed, its error is passed on, so one test
  // below covers both.
  const auto checked = found ? korvalis::install::check_unpacked_launcher(*found, folder)
                             : std::expected<void, std::string>(std::unexpected(found.error()));
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double cpu = korvalis::bench::cpu_seconds() - cpu_start;
  if (!checked) {
    std::cerr << "korvalis-bench-unpack: " << checked.error() << "\n";
    return 1;
  }
  std::cout << "{\"seconds\":" << elapsed.count() << ",\"cpuSeconds\":" << cpu << "}" << std::endl;
  return 0;
}
