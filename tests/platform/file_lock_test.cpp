// The file lock: one holder at a time, a waiter let in when the holder lets go, no file left.
#include "core/platform/file_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/core_path.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FileLock, OneHolderAtATimeAndNoFileLeft) {
  testing::TempFolder temp;
  const fs::path path = temp / "lock";
  auto first = FileLock::acquire(testing::core_path(path));
  ASSERT_TRUE(first);
  EXPECT_TRUE(fs::exists(path));

  std::atomic<bool> second_held = false;
  std::jthread waiter([&] {
    auto second = FileLock::acquire(testing::core_path(path));
    second_held = second.has_value();
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(second_held);  // still waiting for the first holder
  first.reset();
  waiter.join();
  EXPECT_TRUE(second_held);
  EXPECT_FALSE(fs::exists(path));
}

TEST(FileLock, TakesOverAFileThatAnEndedHolderLeftAndFailsWithoutAFolder) {
  testing::TempFolder temp;
  testing::write_file(temp / "lock", "left by a holder that was killed");
  EXPECT_TRUE(FileLock::acquire(testing::core_path(temp / "lock")));
  EXPECT_FALSE(fs::exists(temp / "lock"));
  EXPECT_FALSE(FileLock::acquire(testing::core_path(temp / "missing" / "lock")));
}

}  // namespace
}  // namespace korvalis::platform
