// Held files and free space on POSIX, with real files: a file bind-mounted over another is
// refused as a held file is on Windows, and a tmpfs is a volume of known size.
#include <gtest/gtest.h>

#include "core/platform/file_deletion.hpp"
#include "core/platform/free_space.hpp"
#include "core/platform/held_files.hpp"
#include "tests/support/mounts.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

TEST(HeldFilesPosix, BusyAndDeniedAreWorthWaitingForAndNothingElse) {
  const struct {
    std::errc error;
    FileRefusal refusal;
  } cases[] = {
      {std::errc::device_or_resource_busy, FileRefusal::Sharing},
      {std::errc::text_file_busy, FileRefusal::Sharing},
      {std::errc::permission_denied, FileRefusal::AccessDenied},
      {std::errc::operation_not_permitted, FileRefusal::Other},  // immutable: waiting cannot mend
      {std::errc::no_such_file_or_directory, FileRefusal::Other},
      {std::errc::no_space_on_device, FileRefusal::Other},  // a full disk is never retried
      {std::errc::file_too_large, FileRefusal::Other},
      {std::errc::is_a_directory, FileRefusal::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_of(std::make_error_code(c.error)), c.refusal)
        << std::make_error_code(c.error).message();
  }
  // The same error number under the system category, which errors from system calls carry, has to
  // be classed like the generic code above.
  EXPECT_EQ(refusal_of({EBUSY, std::system_category()}), FileRefusal::Sharing);
}

// Each test starts with "old" in the held target and "new" in the file beside its folder. Where
// the hold cannot be set up, the skip in SetUp keeps the test body from running, so the tests use
// `hold` without checking it.
class HeldFilePosix : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(target, "old");
    write_file(temp / "new.tmp", "new");
    auto held = testing::HeldFile::hold(target);
    if (!held)
      GTEST_SKIP() << held.error();
    hold = std::move(*held);
  }

  // Lets the file go when the retry after `retry` waits is about to run.
  HeldFileWaits releasing_at(std::size_t retry) {
    // The notice comes before its retry, so releasing at 2 lets the first retry fail and the
    // second succeed.
    return {1ms, [this, retry](const HeldFileNotice& notice) {
              notices.push_back(notice.kind);
              if (notice.kind == HeldFileNotice::Kind::Waiting && notice.retry == retry)
                hold->release();
            }};
  }

  // Declared first because `target` is built from it, and so destroyed last, after `hold`, while
  // the folder still exists.
  testing::TempFolder temp;
  fs::path target = temp / "folder" / "korvalis_launcher.exe";
  std::unique_ptr<testing::HeldFile> hold;
  std::vector<HeldFileNotice::Kind> notices;
};

TEST_F(HeldFilePosix, AMoveWaitsUntilTheFileIsFree) {
  const auto moved = replace_file_patiently(temp / "new.tmp", target, releasing_at(2));
  ASSERT_TRUE(moved) << moved.error().error.message();
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(fs::exists(temp / "new.tmp"));
  using Kind = HeldFileNotice::Kind;
  EXPECT_EQ(notices, (std::vector{Kind::Waiting, Kind::Waiting, Kind::Freed}));
}

TEST_F(HeldFilePosix, AMoveHeldToTheEndFailsWithTheSystemsErrorAndKeepsBothFiles) {
  // Nobody releases the file, so all nine waits run out; starting from 1ms they add up to about a
  // quarter of a second.
  const auto moved = replace_file_patiently(temp / "new.tmp", target, {1ms, {}});
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().error, std::make_error_code(std::errc::device_or_resource_busy));
  EXPECT_EQ(moved.error().file, target);
  // Released before reading, as the path would otherwise show the file mounted over it.
  hold->release();
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(read_file(temp / "new.tmp"), "new");
}

TEST_F(HeldFilePosix, ADeletionNamesTheHeldFileAndGoesOnceItIsFree) {
  write_file(temp / "folder" / "resources" / "a.png", "A");
  const fs::path folder = temp / "folder";
  const auto first = delete_tree(folder);
  ASSERT_FALSE(first);
  // Held, rather than its folder's "not empty".
  EXPECT_EQ(first.error().file, target);
  // The deletion goes on past the held file: the rest of the tree is already gone.
  EXPECT_FALSE(fs::exists(folder / "resources"));

  // Runs on the half-deleted tree: the first try fails again, its notice frees the file, and the
  // retry finishes.
  const auto deleted = retry_while_held([&] { return delete_tree(folder); }, releasing_at(1));
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(fs::exists(folder));
}

TEST(FreeSpacePosix, IsWhatTheVolumeHasLeft) {
  testing::TempFolder temp;
  const fs::path volume = temp / "volume";
  fs::create_directories(volume);
  auto mounted = testing::SmallVolume::mount(volume, 8 << 20);
  if (!mounted)
    GTEST_SKIP() << mounted.error();
  EXPECT_EQ(free_space(volume), 8u << 20);
  write_file(volume / "a", std::string(1 << 20, 'a'));
  // The file fills whole memory pages, so exactly 1 MiB of the 8 is gone.
  EXPECT_EQ(free_space(volume), 7u << 20);
  EXPECT_FALSE(free_space(temp / "missing"));
}

}  // namespace
}  // namespace korvalis::platform
