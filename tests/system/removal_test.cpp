// Removal pipeline: stages, child programs, what is deleted and what stays.
#include "core/system/removal.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "core/platform/start_folder.hpp"
#include "tests/support/mounts.hpp"
#include "tests/support/recording_programs.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/system/removal_support.hpp"
#include "tests/system/scoped_environment.hpp"

namespace korvalis::system {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::entry_names;
using testing::kNoPauses;
using testing::write_file;

const std::string kRegistryScript =
    "Remove-Item -Path 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KORVALIS' "
    "-Recurse -Force -ErrorAction SilentlyContinue";
const std::string kShortcutScript =
    "Remove-Item -LiteralPath \"$([Environment]::GetFolderPath('Desktop'))\\KORVALIS.lnk\" "
    "-Force -ErrorAction SilentlyContinue";

// Restores the current folder after a test that moves into its temporary folder.
class ScopedCurrentFolder {
 public:
  // The old folder is saved before the move. Declare the object after the temporary folder it
  // enters, so that the process has left that folder before it is deleted.
  explicit ScopedCurrentFolder(const fs::path& folder) : saved_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~ScopedCurrentFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

class Removal : public ::testing::Test {
 protected:
  Removal() {
    // HOME lies beside the Games folder, so the default installation is neither a protected folder
    // nor a parent of one.
    environment.set("HOME", (temp / "home").string());
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    environment.set("XDG_DATA_HOME", std::nullopt);
    environment.set("APPDATA", (temp / "appdata").string());
    write_file(temp / "appdata" / ".korvalis" / "settings.json", "{}");
  }

  void make_installation() {
    write_file(folder / "korvalis_launcher.exe", "MZ");
    write_file(folder / "resources" / "app.asar", "data");
    write_file(folder / "uninstall.exe", "MZ");
  }

  // Reads `folder` at the time of the call, so a test can point it elsewhere first. Without pauses
  // the stages follow each other at once.
  void run_removal() { uninstall(sink, folder.string(), state, kNoPauses); }

  // Every removal starts three children; let them finish before the folder goes.
  void TearDown() override { programs.starts(3); }

  // The order of the members matters: the later ones build their paths from `temp`, and it is
  // destroyed last, after `programs` has restored PATH.
  testing::TempFolder temp;
  testing::ScopedEnvironment environment;
  testing::RecordingPrograms programs{temp.path(), {"powershell", "taskkill"}};
  testing::RecordingSink sink;
  RemovalState state;
  fs::path folder = temp / "Games" / "KORVALIS";
};

// The stages in order, the three children with their exact arguments.
void expect_stages_and_children(const testing::RecordingSink& sink,
                                const testing::RecordingPrograms& programs) {
  const std::vector<std::pair<std::string, json>> expected{
      {"install_status", "Остановка процессов..."},      {"install_progress", 10},
      {"install_status", "Удаление файлов лаунчера..."}, {"install_progress", 40},
      {"install_status", "Завершение удаления..."},      {"install_progress", 100}};
  EXPECT_EQ(sink.events(), expected);

  // Waits for three starts but returns fewer on a timeout, so the size is asserted before any
  // element is used.
  const auto starts = programs.starts(3);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0].program, "taskkill");  // waited for, so always first
  EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{"/F", "/IM", "korvalis_launcher.exe"}));
  // The two scripts are not waited for and may log in either order.
  std::vector<std::vector<std::string>> scripts{starts[1].arguments, starts[2].arguments};
  // Both lists are sorted, so the comparison holds whichever script logged first.
  std::ranges::sort(scripts);
  std::vector<std::vector<std::string>> expected_scripts{
      {"-NoProfile", "-WindowStyle", "Hidden", "-Command", kRegistryScript},
      {"-NoProfile", "-WindowStyle", "Hidden", "-Command", kShortcutScript}};
  std::ranges::sort(expected_scripts);
  EXPECT_EQ(scripts, expected_scripts);
  EXPECT_EQ(starts[1].program, "powershell");
  EXPECT_EQ(starts[2].program, "powershell");
}

// The normal case from end to end: of the launcher, the resources and the uninstaller only the
// last remains, and the data folder under APPDATA goes as well.
TEST_F(Removal, RemovesAnInstallationAndKeepsOnlyTheUninstaller) {
  make_installation();
  run_removal();

  expect_stages_and_children(sink, programs);
  EXPECT_EQ(entry_names(folder), std::set<std::string>{"uninstall.exe"});
  EXPECT_FALSE(fs::exists(temp / "appdata" / ".korvalis"));
  const auto outcome = state.completed();
  // Asserted, not expected, because the lines below dereference the optional.
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->folder, folder.string());
  EXPECT_TRUE(outcome->dedicated_folder);
}

// The launcher alone marks the folder as an installation. With no uninstaller to keep, nothing is
// left inside and the folder goes too.
TEST_F(Removal, RemovesTheEmptiedFolderItselfWhenNoUninstallerIsInside) {
  write_file(folder / "korvalis_launcher.exe", "MZ");
  run_removal();
  EXPECT_FALSE(fs::exists(folder));
}

// Each entry probes one rule for what stays. Only a direct entry named uninstall.exe in any letter
// case is kept, so "sub/uninstall.exe" and "uninstall.exe.old" both go.
TEST_F(Removal, EmptyingKeepsOnlyTheUninstallersEntryAndNeverFollowsLinks) {
  write_file(folder / "korvalis_launcher.exe", "MZ");
  write_file(folder / "resources" / "app.asar", "data");
  write_file(folder / "uninstall.exe" / "keep.txt", "kept");  // a folder of that name stays too
  write_file(folder / "UNINSTALL.EXE", "differs only in case");
  write_file(folder / "sub" / "uninstall.exe", "not directly in the folder");
  write_file(folder / "uninstall.exe.old", "another name");
  write_file(folder / "readonly.txt", "read-only");
  fs::permissions(folder / "readonly.txt", fs::perms::owner_read);
  write_file(folder / "locked" / "inside.txt", "in a read-only folder");
  // Without write permission on a folder an ordinary user cannot delete its entries, so emptying
  // has to add the permission before it can remove inside.txt.
  fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const fs::path outside = temp / "outside";
  write_file(outside / "library" / "save.dat", "precious");
  write_file(outside / "note.txt", "precious");
  // Links to a folder, to a file and from inside a subfolder: each link must go while its target
  // stays. Following one would delete the "precious" files outside.
  fs::create_directory_symlink(outside, folder / "link-to-folder");
  fs::create_symlink(outside / "note.txt", folder / "link-to-file");
  fs::create_directories(folder / "nested");
  fs::create_directory_symlink(outside / "library", folder / "nested" / "link");

  run_removal();

  EXPECT_EQ(entry_names(folder), (std::set<std::string>{"UNINSTALL.EXE", "uninstall.exe"}));
  EXPECT_EQ(testing::read_file(folder / "uninstall.exe" / "keep.txt"), "kept");
  EXPECT_EQ(testing::read_file(outside / "library" / "save.dat"), "precious");
  EXPECT_EQ(testing::read_file(outside / "note.txt"), "precious");
}

TEST_F(Removal, AFolderThatDoesNotExistStillRemovesTheTracesOutsideIt) {
  // Never created, so there is nothing to delete in it, yet all stages, all three children and the
  // data folder removal are still expected.
  folder = temp / "missing";
  run_removal();

  expect_stages_and_children(sink, programs);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(temp / "appdata" / ".korvalis"));
  EXPECT_TRUE(state.completed());
}

TEST_F(Removal, AnEmptyFolderTextDeletesNothingInTheCurrentFolder) {
  // These files lie in the current folder, where names such as "resources" would resolve if they
  // were not joined to a real folder.
  write_file(temp / "korvalis_launcher.exe", "MZ");
  write_file(temp / "resources" / "app.asar", "data");
  ScopedCurrentFolder current(temp.path());
  folder = "";
  run_removal();
  EXPECT_TRUE(fs::exists(temp / "korvalis_launcher.exe"));
  EXPECT_TRUE(fs::exists(temp / "resources" / "app.asar"));
  // Three statuses and three progress values: the run goes through all its stages.
  EXPECT_EQ(sink.events().size(), 6u);
}

// The uninstaller leaves the folder it was started in, which it removes; a relative folder still
// counts from there.
TEST_F(Removal, ARelativeFolderCountsFromTheFolderTheUninstallerLeft) {
  make_installation();
  ScopedCurrentFolder current(temp.path());
  // The process now stands in "/", where "Games/KORVALIS" would mean "/Games/KORVALIS". The
  // removal has to count from the folder remembered here, so this call must come after the move
  // into the temporary folder.
  ASSERT_TRUE(platform::leave_start_folder());
  EXPECT_EQ(fs::current_path(), fs::path("/"));

  uninstall(sink, "Games/KORVALIS", state, kNoPauses);

  EXPECT_EQ(entry_names(folder), std::set<std::string>{"uninstall.exe"});
  const auto outcome = state.completed();
  ASSERT_TRUE(outcome);
  // The outcome carries the absolute path although a relative one was passed in.
  EXPECT_EQ(outcome->folder, folder.string());
  EXPECT_TRUE(outcome->dedicated_folder);
}

// Records the events and lets a held file go when the removal says it waits for it.
class ReleasingSink final : public EventSink {
 public:
  ReleasingSink(std::string waiting, testing::HeldFile* hold)
      : waiting_(std::move(waiting)), hold_(hold) {}
  void emit(std::string_view event, const json& payload) override {
    if (hold_ != nullptr && payload == waiting_)
      hold_->release();
    events.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, json>> events;

 private:
  std::string waiting_;
  testing::HeldFile* hold_;
};

// A file held for a while (bind-mounted over, so its deletion is refused as a held file's is on
// Windows): the removal waits, says so, and goes on; one held to the end stays.
TEST_F(Removal, WaitsForAHeldFileAndKeepsItOnlyWhenItStaysHeld) {
  const std::string waiting = "Файл app.asar занят другой программой, ждём...";
  std::size_t removals = 0;
  for (const bool released : {true, false}) {
    SCOPED_TRACE(released ? "released while waited for" : "held to the end");
    make_installation();
    auto held = testing::HeldFile::hold(folder / "resources" / "app.asar");
    if (!held)
      GTEST_SKIP() << held.error();
    ReleasingSink events(waiting, released ? held->get() : nullptr);
    RemovalPauses pauses = kNoPauses;
    pauses.held_file_wait = std::chrono::milliseconds(1);

    uninstall(events, folder.string(), state, pauses);
    programs.starts(3 * ++removals);

    std::vector<std::pair<std::string, json>> expected{
        {"install_status", "Остановка процессов..."},
        {"install_progress", 10},
        {"install_status", "Удаление файлов лаунчера..."},
        {"install_progress", 40},
        {"install_status", waiting}};
    if (released)
      expected.emplace_back("install_status", "Удаление файлов лаунчера...");
    expected.emplace_back("install_status", "Завершение удаления...");
    expected.emplace_back("install_progress", 100);
    EXPECT_EQ(events.events, expected);
    (*held)->release();
    EXPECT_EQ(fs::exists(folder / "resources" / "app.asar"), !released);
    EXPECT_FALSE(fs::exists(folder / "korvalis_launcher.exe"));
    EXPECT_FALSE(fs::exists(temp / "appdata" / ".korvalis"));
  }
}

struct AppDataCase {
  const char* name;
  // When true, the APPDATA set by the fixture stays and `value` is ignored.
  bool set_to_folder;                // else `value`
  std::optional<std::string> value;  // nullopt: unset
  bool data_folder_removed;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AppDataCase& value, std::ostream* out) {
  *out << value.name;
}

// Removal already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RemovalAppData : public Removal, public ::testing::WithParamInterface<AppDataCase> {};

// A ".korvalis" in the current folder must survive when APPDATA names no folder.
TEST_P(RemovalAppData, DeletesTheDataFolderOnlyUnderASetAppData) {
  const auto& param = GetParam();
  if (!param.set_to_folder)
    environment.set("APPDATA", param.value);
  // A decoy with the data folder's name, placed in what becomes the current folder on the next
  // line.
  write_file(temp / ".korvalis" / "settings.json", "{}");
  ScopedCurrentFolder current(temp.path());
  make_installation();

  run_removal();

  // The fixture creates this folder for every case, so it must still be there when APPDATA no
  // longer points to its parent.
  EXPECT_EQ(fs::exists(temp / "appdata" / ".korvalis"), !param.data_folder_removed);
  EXPECT_TRUE(fs::exists(temp / ".korvalis" / "settings.json"));
  EXPECT_EQ(entry_names(folder), std::set<std::string>{"uninstall.exe"});
  // The last event is the final progress value, so a missing APPDATA does not stop the run early.
  EXPECT_EQ(sink.events().back().second, 100);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemovalAppData,
                         ::testing::Values(AppDataCase{"Set", true, std::nullopt, true},
                                           AppDataCase{"Unset", false, std::nullopt, false},
                                           AppDataCase{"Empty", false, "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GuardedCase {
  const char* name;
  std::string folder;  // relative to the test's folder; HOME is "home"
  // When true, the launcher makes the folder look like an installation, so only its protected
  // place keeps the other files.
  bool holds_launcher;
};

// Has to be in the same namespace as the type, because GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const GuardedCase& value, std::ostream* out) {
  *out << value.name;
}

class GuardedRemoval : public Removal, public ::testing::WithParamInterface<GuardedCase> {};

// Folders that are no dedicated installation lose only what an installation writes.
TEST_P(GuardedRemoval, KeepsEverythingAnInstallationDidNotWrite) {
  const auto& param = GetParam();
  folder = temp / param.folder;
  if (param.holds_launcher)
    write_file(folder / "korvalis_launcher.exe", "MZ");
  write_file(folder / "resources" / "app.asar", "data");
  write_file(folder / "log4j2_debug.xml", "<xml/>");
  write_file(folder / "launcher.cjs", "js");
  write_file(folder / "game-mods" / "mod.jar", "mod");
  write_file(folder / "photo.jpg", "precious");
  write_file(folder / "notes" / "todo.txt", "precious");
  // Not one of the installed names, so it must survive. In "Games/Mixed" this spelling must not
  // make the folder count as dedicated either.
  write_file(folder / "Uninstall.exe", "MZ");
  const std::set<std::string> before = entry_names(folder);

  run_removal();

  const std::set<std::string> installed{"korvalis_launcher.exe", "resources", "log4j2_debug.xml",
                                        "launcher.cjs", "game-mods"};
  // An installed name must be gone and any other must remain: "resources" is expected not to
  // exist, "photo.jpg" to exist. symlink_status looks at the entry itself, not at a link's target.
  for (const std::string& name : before)
    EXPECT_EQ(fs::exists(fs::symlink_status(folder / name)), !installed.contains(name)) << name;
  EXPECT_EQ(testing::read_file(folder / "notes" / "todo.txt"), "precious");
  ASSERT_TRUE(state.completed());
  EXPECT_FALSE(state.completed()->dedicated_folder);
}

// The first six are protected folders or a parent of one, each with a launcher inside. The last is
// an ordinary folder that lacks the marks of an installation.
INSTANTIATE_TEST_SUITE_P(
    Cases, GuardedRemoval,
    ::testing::Values(GuardedCase{"Home", "home", true},
                      GuardedCase{"Documents", "home/Documents", true},
                      GuardedCase{"Downloads", "home/Downloads", true},
                      GuardedCase{"ApplicationData", "home/.config", true},
                      GuardedCase{"LocalApplicationData", "home/.local/share", true},
                      GuardedCase{"ContainsTheHome", "", true},
                      GuardedCase{"NeitherLauncherNorUninstaller", "Games/Mixed", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Emptiness alone is no reason to delete: an installation folder goes once it is emptied, but the
// user's Music folder has to stay.
TEST_F(Removal, AnEmptyWellKnownFolderIsNotRemoved) {
  folder = temp / "home" / "Music";
  fs::create_directories(folder);
  run_removal();
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace korvalis::system
