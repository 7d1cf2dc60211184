// Temporary folders for the Windows tests (same interface as on POSIX).
#include <windows.h>

#include <cstdio>
#include <random>
#include <stdexcept>

#include "tests/support/temp_folder.hpp"

namespace korvalis::testing {

TempFolder::TempFolder() {
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = base / ("korvalis-test-" + std::to_string(random()));
    // CreateDirectoryW fails on an existing name, so the folder is ours alone.
    if (CreateDirectoryW(path_.c_str(), nullptr))
      return;
  }
  throw std::runtime_error("no temporary folder could be made");
}

TempFolder::~TempFolder() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test != nullptr && test->result()->Failed()) {
    std::fprintf(stderr, "kept test folder %s\n", path_.string().c_str());
    return;
  }
  std::error_code ignored;
  // Read-only entries would stop remove_all.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace korvalis::testing
