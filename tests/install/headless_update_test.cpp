// The real installer in silent-update mode with no web view (a dev build told so), against a
// loopback server: it installs without a window, makes the shortcut, starts the launcher and
// exits 0, or exits 102 with the error on stderr; /LOG writes what happened, without the user's
// folder or the addresses' queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "cmake/build_paths.hpp"
#include "tests/install/maker_server.hpp"
#include "tests/install/zip_builder.hpp"
#include "tests/support/recording_programs.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::install {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Sets a variable for one scope and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct Ended {
  int exit_code;
  std::string errors;
};

class HeadlessUpdate : public ::testing::Test {
 protected:
  HeadlessUpdate()
      : home_(temp_ / "home"),
        programs_(temp_.path(), {"powershell", "xdg-open"}),
        maker_(temp_.path()),
        variables_{{"HOME", home_.string()},
                   {"TMPDIR", (temp_ / "tmp").string()},
                   {"KORVALIS_NO_WEB_VIEW", "1"},
                   {"KORVALIS_SERVER_URL", maker_.server().base_url()},
                   {"KORVALIS_CA_FILE", maker_.server().ca_file()}} {
    fs::create_directories(temp_ / "tmp");
  }

  Ended run(const std::string& arguments) {
    const fs::path errors = temp_ / "stderr.txt";
    const std::string command = "'" + std::string(build_paths::kInstaller) + "' " + arguments +
                                " </dev/null >/dev/null 2>'" + errors.string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::read_file(errors)};
  }

  std::string folder_argument() const { return "--install-dir '" + folder_.string() + "'"; }

  TempFolder temp_;
  fs::path home_;
  fs::path folder_ = home_ / "Games" / "KORVALIS";
  testing::RecordingPrograms programs_;
  testing::FakeMakerServer maker_;
  ScopedVariable variables_[5];
};

TEST_F(HeadlessUpdate, InstallsWithoutAWindowAndLogsWhatHappened) {
  maker_.serve(testing::make_zip({{"korvalis_launcher.exe", "MZ launcher 2"}}));
  const fs::path log = temp_ / "support.log";
  const Ended ended = this->run("/S " + folder_argument() + " '/LOG=" + log.string() + "'");

  EXPECT_EQ(ended.exit_code, 0) << ended.errors;
  EXPECT_EQ(testing::read_file(folder_ / "korvalis_launcher.exe"), "MZ launcher 2");
  EXPECT_TRUE(fs::exists(folder_ / "uninstall.exe"));
  // The registration and the shortcut through PowerShell, and the launcher (in any order: the
  // children record themselves).
  const auto starts = programs_.starts(3);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(std::ranges::count(starts, std::string("powershell"), &testing::RecordedStart::program),
            2);
  const auto launcher =
      std::ranges::find(starts, std::string("xdg-open"), &testing::RecordedStart::program);
  ASSERT_NE(launcher, starts.end());
  EXPECT_EQ(launcher->arguments,
            std::vector<std::string>{(folder_ / "korvalis_launcher.exe").string()});

  const std::string text = testing::read_file(log);
  for (const std::string& expected : std::vector<std::string>{
           "KORVALIS installer 0.11.0 on Linux ", "mode: silent update into $HOME/Games/KORVALIS",
           "no web view runtime", "installation into $HOME/Games/KORVALIS",
           "status: Скачивание лаунчера...",
           "version answer: version 2.0.0; checks announced: none; signature required: no",
           "request GET " + maker_.server().base_url() + "/api/launcher-version: status 200",
           "request GET " + maker_.server().base_url() +
               "/launcher/launcher-bundle.zip: status 200",
           "installation finished", "starting the launcher in $HOME/Games/KORVALIS", "exit code 0"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(text.find(home_.string()), std::string::npos) << text;
  EXPECT_EQ(text.find("?t="), std::string::npos) << text;
}

TEST_F(HeadlessUpdate, AFailedInstallationExits102WithTheErrorAndStartsNothing) {
  maker_.serve("missing", 404);
  const Ended ended = this->run("/S /LOG " + folder_argument());

  EXPECT_EQ(ended.exit_code, 102);
  EXPECT_EQ(ended.errors, "silent update failed: Сервер вернул ошибку: 404 Not Found\n");
  // Only the registration ran.
  EXPECT_EQ(programs_.starts(1, 300).size(), 1u);
  // /LOG alone: a new file of its own in the temporary folder.
  std::vector<fs::path> logs;
  for (const auto& entry : fs::directory_iterator(temp_ / "tmp"))
    logs.push_back(entry.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].filename().string().starts_with("korvalis-installer-")) << logs[0];
  const std::string text = testing::read_file(logs[0]);
  EXPECT_NE(text.find("installation failed: Сервер вернул ошибку: 404"), std::string::npos) << text;
  EXPECT_NE(text.find("exit code 102"), std::string::npos) << text;
}

TEST_F(HeadlessUpdate, WithoutTheSwitchNothingIsLogged) {
  maker_.serve(testing::make_zip({{"korvalis_launcher.exe", "MZ launcher 2"}}));
  EXPECT_EQ(run("/S " + folder_argument()).exit_code, 0);
  EXPECT_TRUE(fs::is_empty(temp_ / "tmp"));
}

}  // namespace
}  // namespace korvalis::install
