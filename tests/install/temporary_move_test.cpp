// Temporaries moved into place past a file held for a while (a file bind-mounted over the
// target is refused as a held one is on Windows): the unpacking waits, says so, and when the
// file stays held fails with the usual text and who may hold it.
#include "core/install/unpack/temporary_move.hpp"

#include <gtest/gtest.h>

#include "core/install/held_file_messages.hpp"
#include "core/install/unpack/unpack.hpp"
#include "tests/install/recording_sink.hpp"
#include "tests/install/zip_builder.hpp"
#include "tests/support/core_path.hpp"
#include "tests/support/mounts.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::status;
using testing::write_file;

// Unpacks a new launcher over one that is held, and checks the statuses, the error text and what
// stays on disk. The fixture writes the old launcher, holds it, and hands `unpack_bundle` a
// callback that reports each notice and can release the hold at a chosen retry. A separate test
// calls `move_temporary_into_place` directly with a directory as the target, a failure that
// waiting does not cure.
const std::string kNewLauncher = "MZ new launcher";
const std::string kUnpacking = "Распаковка лаунчера...";

// Every entry below `folder`, relative, folders ending in "/".
std::set<std::string> entries_below(const fs::path& folder) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).generic_string();
    entries.insert(entry.is_directory() ? name + "/" : name);
  }
  return entries;
}

class HeldLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(launcher, "MZ old launcher");
    // The launcher is written first so that there is a file to hold. A skip here also skips the
    // test body, so the tests can use `hold` without checking it.
    auto held = testing::HeldFile::hold(launcher);
    if (!held)
      GTEST_SKIP() << held.error();
    hold = std::move(*held);
  }

  std::expected<bool, std::string> unpack(std::optional<std::size_t> release_at_retry) {
    auto report = status_reporter(events, kUnpacking);
    platform::HeldFileWaits waits{1ms, [&, report](const platform::HeldFileNotice& notice) {
                                    report(notice);
                                    // An empty `release_at_retry` equals no retry number, so the
                                    // file then stays held to the end of the unpacking.
                                    if (notice.kind == platform::HeldFileNotice::Kind::Waiting &&
                                        notice.retry == release_at_retry)
                                      hold->release();
                                  }};
    const std::string bundle =
        testing::make_zip({{"korvalis_launcher.exe", kNewLauncher}, {"resources/a.png", "A"}});
    return unpack_bundle(bundle, testing::core_path(folder), waits);
  }

  testing::TempFolder temp;
  fs::path folder = temp / "KORVALIS";
  fs::path launcher = folder / "korvalis_launcher.exe";
  // Declared after `temp`, so it is destroyed before the folder object.
  std::unique_ptr<testing::HeldFile> hold;
  testing::RecordingSink events;
};

TEST_F(HeldLauncher, IsWaitedForAndReplacedOnceFree) {
  EXPECT_EQ(unpack(3), true);
  EXPECT_EQ(read_file(launcher), kNewLauncher);
  EXPECT_EQ(read_file(folder / "resources" / "a.png"), "A");
  // One busy status covers the repeated waits, and the unpacking text returns once the file is
  // free.
  EXPECT_EQ(events.events(),
            (std::vector{status("Файл korvalis_launcher.exe занят другой программой, ждём..."),
                         status(kUnpacking)}));
}

TEST_F(HeldLauncher, HeldToTheEndFailsWithTheTextAndLeavesNoTemporary) {
  EXPECT_EQ(unpack(std::nullopt),
            std::unexpected(std::string("Ошибка создания файла: ") +
                            std::make_error_code(std::errc::device_or_resource_busy).message() +
                            ". Возможно, файл korvalis_launcher.exe проверяет антивирус."));
  // The mount covers the launcher, so the old bytes can be read only after the release.
  hold->release();
  EXPECT_EQ(read_file(launcher), "MZ old launcher");
  // The folder made for `a.png` stays, but neither that file nor a temporary does.
  EXPECT_EQ(entries_below(folder), (std::set<std::string>{"korvalis_launcher.exe", "resources/"}));
}

TEST(TemporaryMove, AFailureOtherThanAHeldFileIsNotWaitedForNorExplained) {
  testing::TempFolder temp;
  write_file(temp / "new.tmp", "new");
  fs::create_directories(temp / "target");
  std::size_t waits = 0;
  // Renaming a file over a directory fails with `is_a_directory` rather than busy, so the callback
  // must not run. The temporary is removed on this path too.
  const auto moved = move_temporary_into_place(
      testing::core_path(temp / "new.tmp"), testing::core_path(temp / "target"),
      {1ms, [&](const platform::HeldFileNotice&) { ++waits; }});
  EXPECT_EQ(moved, std::unexpected("Ошибка создания файла: " +
                                   std::make_error_code(std::errc::is_a_directory).message()));
  EXPECT_EQ(waits, 0u);
  EXPECT_FALSE(fs::exists(temp / "new.tmp"));
}

}  // namespace
}  // namespace korvalis::install
