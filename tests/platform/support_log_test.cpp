// The support log: its time stamps, its default name and the file it writes.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/platform/paths.hpp"
#include "core/platform/support_log.hpp"
#include "tests/support/core_path.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::platform {
namespace {

// The privacy rules have their own table; here no folder or name is kept out.
const LogPrivacy kNothingKeptOut{};

TEST(SupportLog, TimeStampsAndTheDefaultName) {
  using namespace std::chrono;
  // One-digit parts show the zero padding, and 42 ms becomes 042. The stamp is 24 characters long
  // with its Z at index 23, which the thread test below relies on.
  const auto time =
      sys_days{year{2027} / 1 / 3} + hours{10} + minutes{7} + seconds{5} + milliseconds{42};
  EXPECT_EQ(log_time_stamp(time), "2027-01-03T10:07:05.042Z");
  EXPECT_EQ(default_log_name(time), "korvalis-installer-2027-01-03-100705.log");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The step moves start past the break before it searches again. "a\nb\n" gives two lines and
  // leaves start at 4, the size; an unfinished tail leaves start short of it, fails the check and
  // is not returned.
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start))
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "the last line is cut";
  return lines;
}

TEST(SupportLog, LinesFromManyThreadsStayWhole) {
  testing::TempFolder folder;
  const auto path = folder / "support.log";
  {
    auto file = LogFile::create(testing::core_path(path), LogFileCreation::New);
    ASSERT_TRUE(file.has_value());
    SupportLog log(std::move(*file), "shown", kNothingKeptOut);
    EXPECT_TRUE(log.enabled());
    EXPECT_EQ(log.location(), "shown");
    // Declared after log, so destroyed before it: the threads are joined while log still exists,
    // and every line is written before the file is read back.
    std::vector<std::jthread> writers;
    for (int writer = 0; writer < 8; ++writer)
      writers.emplace_back([&log, writer] {
        for (int line = 0; line < 200; ++line)
          log.write("writer " + std::to_string(writer) + " " + std::string(300, 'x'));
      });
  }
  const auto lines = lines_of(testing::read_file(path));
  // Eight writers times 200 lines; a lost or broken line changes the count.
  ASSERT_EQ(lines.size(), 1600u);
  for (const std::string& line : lines)
    ASSERT_TRUE(line.ends_with(" " + std::string(300, 'x')) && line.find("Z writer ") == 23)
        << line;
}

TEST(SupportLog, ALineBreakStartsAnIndentedContinuation) {
  testing::TempFolder folder;
  auto file = LogFile::create(testing::core_path(folder / "a.log"), LogFileCreation::New);
  ASSERT_TRUE(file.has_value());
  // The temporary log is destroyed at the end of this statement, before the file is read. The \r\n
  // must count as one break, since a \r left behind would spoil the match on the end of the first
  // line.
  SupportLog(std::move(*file), "", kNothingKeptOut).write("first\r\nsecond");
  const auto lines = lines_of(testing::read_file(folder / "a.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("Z first"));
  EXPECT_EQ(lines[1], "    second");
}

TEST(SupportLog, OffWritesNothing) {
  SupportLog log;
  EXPECT_FALSE(log.enabled());
  EXPECT_EQ(log.location(), "");
  log.write("nowhere");
}

TEST(SupportLog, ANamedFileIsReplacedAndTheDefaultOneNeverIs) {
  testing::TempFolder folder;
  const auto named = folder / "named.log";
  testing::write_file(named, "old content\n");
  auto opened = open_support_log(path_to_utf8(testing::core_path(named)));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  (*opened)->write("new");
  // Destroys the log before its file is read back.
  opened->reset();
  EXPECT_EQ(testing::read_file(named).find("old content"), std::string::npos);

  // A link planted where the log goes is never followed.
  const auto planted = folder / "planted.log";
  // The target does not exist, so an open that followed the link would create it; its absence
  // below shows that nothing went through.
  std::filesystem::create_symlink(folder / "target", planted);
  EXPECT_FALSE(LogFile::create(testing::core_path(planted), LogFileCreation::New).has_value());
  EXPECT_FALSE(std::filesystem::exists(folder / "target"));

  // A missing parent folder is an error and is not created.
  EXPECT_FALSE(open_support_log(path_to_utf8(testing::core_path(folder / "no" / "x.log"))));
}

}  // namespace
}  // namespace korvalis::platform
