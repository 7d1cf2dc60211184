// korvalis-bundle: the maker's publishing tool (usage in maker_arguments.cpp).
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "tools/bundle_maker/maker_arguments.hpp"

// Turns the command line into a job, has make_bundle carry it out, and reports the result on
// standard output; errors and the note on a dropped prefix go to standard error. The exit status
// is 0 for success or help, 2 for unusable arguments and 1 for a failure after that.
int main(int argc, char** argv) {
  using namespace korvalis::bundle_maker;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  try {
    const auto job = parse_arguments(arguments);
    if (!job) {
      std::cerr << "korvalis-bundle: " << job.error() << "\n" << usage_text();
      return 2;
    }
    // The outer value is known to be there by now; an empty optional inside it means that help was
    // asked for.
    if (!*job) {
      std::cout << usage_text();
      return 0;
    }
    const auto made = make_bundle(**job);
    if (!made) {
      std::cerr << "korvalis-bundle: " << made.error() << "\n";
      return 1;
    }
    if (made->dropped_prefix != 0)
      std::cerr << "korvalis-bundle: the " << made->dropped_prefix
                << " bytes in front of the archive were left out\n";
    std::cout << (*job)->output.string() << ": " << made->size << " bytes, sha256 " << made->sha256
              << ", " << made->listed << " entries in the manifest"
              << ((*job)->key ? ", signed" : "") << "\n";
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "korvalis-bundle: " << error.what() << "\n";
    return 1;
  }
}
