// The hidden script runner: quoting, the PowerShell command line, and real starts of stand-ins.
#include "core/platform/hidden_script.hpp"

#include <gtest/gtest.h>

#include "core/platform/command_line.hpp"
#include "core/platform/process.hpp"
#include "tests/support/recording_programs.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::platform {
namespace {

using testing::RecordingPrograms;
using testing::TempFolder;

// PowerShell takes the typographic marks U+2018 to U+201B as single quotes too, so any of them
// could end a single-quoted string. Each is doubled with itself, not with the ASCII quote. They
// take three bytes in UTF-8, so the last case, with only the first two, must pass through
// unchanged.
TEST(EscapeSingleQuotes, DoublesEveryKindOfSingleQuoteAndNothingElse) {
  const struct {
    std::string value;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {"C:\\Games\\KORVALIS", "C:\\Games\\KORVALIS"},
      {"C:\\Jack's games", "C:\\Jack''s games"},
      {"''", "''''"},
      {"Jack\u2019s", "Jack\u2019\u2019s"},
      {"\u2018a\u201Ab\u201B", "\u2018\u2018a\u201A\u201Ab\u201B\u201B"},
      // Double quotes, dollars, backticks, dashes and the double typographic quotes stay.
      {"\"$env:X\" `n \u2014 \u201Cq\u201D \\", "\"$env:X\" `n \u2014 \u201Cq\u201D \\"},
      {"\xE2\x80", "\xE2\x80"},  // a cut sequence is not a quote
  };
  for (const auto& c : cases)
    EXPECT_EQ(escape_single_quotes(c.value), c.escaped) << c.value;
}

TEST(HiddenScriptCommandLine, ReachesPowerShellAsOneUnchangedArgument) {
  const struct {
    std::string script;
    std::string command_line;
  } cases[] = {
      {"Get-Date", "powershell -NoProfile -WindowStyle Hidden -Command Get-Date"},
      {"$s = New-Object -ComObject WScript.Shell; $s.Run(\"a b\")",
       "powershell -NoProfile -WindowStyle Hidden -Command "
       "\"$s = New-Object -ComObject WScript.Shell; $s.Run(\\\"a b\\\")\""},
      {"Remove-Item -LiteralPath 'C:\\a b\\' -Force",
       "powershell -NoProfile -WindowStyle Hidden -Command "
       "\"Remove-Item -LiteralPath 'C:\\a b\\' -Force\""},
      {"Set-Location C:\\dir\\",
       "powershell -NoProfile -WindowStyle Hidden -Command \"Set-Location C:\\dir\\\\\""},
      {"echo \"C:\\dir\\\\\"",
       "powershell -NoProfile -WindowStyle Hidden -Command \"echo \\\"C:\\dir\\\\\\\\\\\"\""},
  };
  for (const auto& c : cases) {
    // The runner's arguments leave out the program, so it is put in front here. Splitting treats
    // the first item as the program name, and without it -NoProfile would be read by those rules.
    std::vector<std::string> arguments{"powershell"};
    for (std::string& argument : hidden_script_arguments(c.script))
      arguments.push_back(std::move(argument));
    const std::string line = build_command_line(arguments);
    EXPECT_EQ(line, c.command_line);
    // Splitting the line again shows that the quoting loses nothing, whereas the comparison above
    // only pins the exact text.
    EXPECT_EQ(split_command_line(line), arguments) << line;
  }
}

// The script mixes doubled single quotes, a backslash and double quotes, so a fault in passing it
// on shows up in the recorded arguments. Only the second start names a working folder, and only
// that one is checked for it.
TEST(StartHiddenScript, StartsPowerShellWithTheScriptAndTheWorkingFolder) {
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {"powershell"});
  const std::string script = "Remove-Item -LiteralPath 'C:\\Jack''s games\\' \"x\"";
  ASSERT_TRUE(start_hidden_script(script));
  ASSERT_TRUE(start_hidden_script("Get-Date", temp.path().string()));
  const auto starts = programs.starts(2);
  // The lines below index both records, so a missing start has to end the test here.
  ASSERT_EQ(starts.size(), 2u);
  const std::vector<std::string> expected{"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                                          script};
  // Detached children may log in either order.
  const auto& first = starts[0].arguments.back() == script ? starts[0] : starts[1];
  // This takes the record that was not chosen as first. If neither holds the script, first is
  // starts[1] and the comparison with the expected arguments fails.
  const auto& second = starts[0].arguments.back() == script ? starts[1] : starts[0];
  EXPECT_EQ(first.arguments, expected);
  EXPECT_EQ(second.arguments.back(), "Get-Date");
  EXPECT_EQ(second.working_folder, temp.path().string());
}

TEST(StartHiddenScript, MissingPowerShellFailsWithTheSystemsDescription) {
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {});
  setenv("PATH", programs.bin_folder().c_str(), 1);
  const auto started = start_hidden_script("Get-Date");
  ASSERT_FALSE(started);
  // The error here is the message text, compared with the one the standard library gives for the
  // same code, so no wording is fixed in the test.
  EXPECT_EQ(started.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

}  // namespace
}  // namespace korvalis::platform
