// check_installed over real folder layouts.
#include <gtest/gtest.h>

#include "core/check_installed.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis {
namespace {

using testing::TempFolder;
using testing::write_file;
namespace fs = std::filesystem;

// Each row builds a real folder layout and calls check_installed on it. The true rows show that
// korvalis_launcher.exe just has to exist, even as a folder, while resources has to be a folder or
// a link that leads to one.
TEST(CheckInstalled, NeedsTheLauncherAndAResourcesFolder) {
  const struct {
    const char* name;
    void (*make)(const fs::path& folder);
    bool expected;
  } cases[] = {
      {"launcher only", [](const fs::path& f) { write_file(f / "korvalis_launcher.exe", "MZ"); },
       false},
      {"resources is a file",
       [](const fs::path& f) {
         write_file(f / "korvalis_launcher.exe", "MZ");
         // An empty regular file has the right name, yet the answer must stay false: existence
         // alone is not enough for resources.
         write_file(f / "resources", "");
       },
       false},
      {"launcher and resources",
       [](const fs::path& f) {
         write_file(f / "korvalis_launcher.exe", "MZ");
         fs::create_directories(f / "resources");
       },
       true},
      {"launcher is a folder",
       [](const fs::path& f) {
         fs::create_directories(f / "korvalis_launcher.exe");
         fs::create_directories(f / "resources");
       },
       true},
      {"resources is a link to a folder",
       [](const fs::path& f) {
         write_file(f / "korvalis_launcher.exe", "MZ");
         fs::create_directories(f / "elsewhere");
         fs::create_directory_symlink(f / "elsewhere", f / "resources");
       },
       true},
      {"resources only", [](const fs::path& f) { fs::create_directories(f / "resources"); }, false},
  };
  for (const auto& c : cases) {
    // A new folder for each row, so that a launcher left by one layout cannot satisfy the next.
    TempFolder temp;
    c.make(temp.path());
    EXPECT_EQ(check_installed(temp.path().string()), c.expected) << c.name;
  }
  // A path that was never created must answer false; an exception here would fail the test.
  TempFolder temp;
  EXPECT_FALSE(check_installed((temp / "missing").string()));
}

}  // namespace
}  // namespace korvalis
