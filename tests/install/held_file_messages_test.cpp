// The texts of a held file, byte for byte, and the status line while it is waited for.
#include "core/install/held_file_messages.hpp"

#include <gtest/gtest.h>

#include "core/platform/paths.hpp"
#include "tests/install/recording_sink.hpp"

namespace korvalis::install {
namespace {

using namespace std::chrono_literals;
using testing::status;

TEST(HeldFileMessages, TheNoteNamesTheHoldersOrTheLikeliestOne) {
  const struct {
    std::string description;
    std::vector<std::string> programs;
    std::string text;
  } cases[] = {
      {"Device or resource busy",
       {},
       "Device or resource busy. Возможно, файл korvalis_launcher.exe проверяет антивирус."},
      {"Процесс не может получить доступ к файлу, так как этот файл занят другим процессом.",
       {"Antimalware Service Executable"},
       "Процесс не может получить доступ к файлу, так как этот файл занят другим процессом. Файл "
       "korvalis_launcher.exe занят другой программой: «Antimalware Service Executable»."},
      {"Отказано в доступе.",
       {"KORVALIS Launcher", "Search Indexer"},
       "Отказано в доступе. Файл korvalis_launcher.exe занят другой программой: «KORVALIS "
       "Launcher», «Search Indexer»."},
      {"", {}, ". Возможно, файл korvalis_launcher.exe проверяет антивирус."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(with_holder_note(c.description, "korvalis_launcher.exe", c.programs), c.text);
  EXPECT_EQ(held_file_status("app.asar"), "Файл app.asar занят другой программой, ждём...");
}

TEST(HeldFileMessages, TheStatusNamesEachHeldFileOnceAndComesBackWhenFree) {
  testing::RecordingSink events;
  const auto report = status_reporter(events, "Распаковка лаунчера...");
  const platform::Path file = platform::path_from_utf8("folder/korvalis_launcher.exe");
  using Kind = platform::HeldFileNotice::Kind;
  const platform::Path other = platform::path_from_utf8("folder/resources/app.asar");
  for (std::size_t retry = 1; retry <= 3; ++retry)
    report({Kind::Waiting, file, {}, 1ms, retry});
  report({Kind::Waiting, other, {}, 1ms, 4});
  report({Kind::Freed, other, {}, {}, 4});
  report({Kind::Waiting, file, {}, 1ms, 1});
  EXPECT_EQ(events.events(),
            (std::vector{status("Файл korvalis_launcher.exe занят другой программой, ждём..."),
                         status("Файл app.asar занят другой программой, ждём..."),
                         status("Распаковка лаунчера..."),
                         status("Файл korvalis_launcher.exe занят другой программой, ждём...")}));
}

}  // namespace
}  // namespace korvalis::install
