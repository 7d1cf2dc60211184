// Whole installations against a loopback server: events, files, and where a failed run stops.
#include "core/install/pipeline.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>

#include "cmake/build_paths.hpp"
#include "core/install/install_texts.hpp"
#include "core/install/uninstall_registration.hpp"
#include "core/platform/executable.hpp"
#include "tests/install/maker_server.hpp"
#include "tests/install/minisign_tool.hpp"
#include "tests/install/recording_sink.hpp"
#include "tests/install/zip_builder.hpp"
#include "tests/support/recording_programs.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeMakerServer;
using testing::make_zip;
using testing::progress;
using testing::RecordedEvent;
using testing::RecordingPrograms;
using testing::RecordingSink;
using testing::status;
using testing::TempFolder;

using Events = std::vector<RecordedEvent>;

// Drives start_installation, and in one test the korvalis-invoke program, against a
// FakeMakerServer and a temporary folder. The answers are put in place with serve() before a run;
// afterwards the tests compare the result, the recorded events and the files on disk with what
// that run should leave. RecordingPrograms is set up for powershell in each test, so the uninstall
// registration shows up as a recorded start.
const std::string kBundle =
    make_zip({{"korvalis_launcher.exe", "MZ launcher 2"}, {"resources/img/a.png", "A2"}});

// Whole executables are compared in blocks: byte-wise stream iterators crawl in debug builds.
bool same_content(const fs::path& a, const fs::path& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  std::vector<char> block_a(1 << 16);
  std::vector<char> block_b(1 << 16);
  // A read that comes up short sets the fail bit, which ends the loop after that block has been
  // compared: 70000 bytes are read as 65536 and then 4464. A size that is an exact multiple of
  // 65536 takes one more round with a count of 0.
  while (first && second) {
    first.read(block_a.data(), static_cast<std::streamsize>(block_a.size()));
    second.read(block_b.data(), static_cast<std::streamsize>(block_b.size()));
    if (first.gcount() != second.gcount() ||
        !std::equal(block_a.begin(), block_a.begin() + first.gcount(), block_b.begin()))
      return false;
  }
  // Both streams must have failed by now, so a file that could not be opened beside one that could
  // gives false. Two empty files give false as well.
  return !first && !second && fs::file_size(a) > 0;
}

// The events up to the download progress, the download progress, and the events after it.
struct SplitEvents {
  Events before;
  Events download;
  Events after;
};

// Lets a test be exact about the events around the download and loose about how many progress
// steps it takes. The download status itself closes `before`; if it never comes, everything lands
// in `before` and the other two lists stay empty.
SplitEvents split_at_download(const Events& events) {
  SplitEvents split;
  std::size_t i = 0;
  for (; i < events.size(); ++i) {
    split.before.push_back(events[i]);
    if (events[i] == status("Скачивание лаунчера...")) {
      ++i;
      break;
    }
  }
  // Stops at the first event that is not progress, so the 60 that follows the unpacking status
  // belongs to `after`.
  for (; i < events.size() && events[i].name == "install_progress"; ++i)
    split.download.push_back(events[i]);
  split.after.assign(events.begin() + static_cast<long>(i), events.end());
  return split;
}

TEST(Installation, SuccessfulRunEmitsEveryStageAndLeavesTheInstalledLayout) {
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {"powershell"});
  FakeMakerServer maker(temp.path());
  maker.serve(kBundle);
  // None of these levels exists yet, so the run has to create the whole chain.
  const fs::path folder = temp / "several/levels/deep/KORVALIS";
  RecordingSink events;

  const auto installed = start_installation(events, folder.string(), maker.config());
  ASSERT_TRUE(installed) << installed.error();

  const SplitEvents split = split_at_download(events.events());
  EXPECT_EQ(split.before, (Events{status("Создание системных директорий..."), progress(5),
                                  status("Загрузка KORVALIS Launcher 2.0.0..."), progress(10),
                                  status("Скачивание лаунчера...")}));
  ASSERT_FALSE(split.download.empty());
  EXPECT_EQ(split.download.back(), progress(50));
  // Sorted here means non-decreasing: repeated values pass, a step back fails.
  EXPECT_TRUE(std::ranges::is_sorted(
      split.download, {}, [](const RecordedEvent& event) { return event.payload.get<int>(); }));
  EXPECT_EQ(split.after, (Events{status("Распаковка лаунчера..."), progress(60),
                                 status("Настройка компонентов..."), progress(95),
                                 status("Завершение установки..."), progress(100)}));

  EXPECT_EQ(testing::read_file(folder / "korvalis_launcher.exe"), "MZ launcher 2");
  EXPECT_EQ(testing::read_file(folder / "resources/img/a.png"), "A2");
  // The uninstaller is a copy of the running executable, which here is the test program itself.
  EXPECT_TRUE(same_content(folder / "uninstall.exe", *platform::executable_path()));
  // The version from the version answer comes back as the v parameter of the bundle request.
  EXPECT_EQ(maker.requested_versions(), std::vector<std::string>{"2.0.0"});

  const auto starts = programs.starts(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].arguments.back(), uninstall_registration_script(folder.string()));
}

TEST(Installation, LeftoversAreGoneAlsoWhenTheRunFailsLater) {
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {"powershell"});
  FakeMakerServer maker(temp.path());
  // Both routes answer 404. The failed version answer does not stop the run: it goes on with a
  // status text without a version and an empty v, and only the bundle's 404 ends it.
  maker.serve("", 404, 404);
  const fs::path folder = temp / "KORVALIS";
  testing::write_file(folder / "log4j2_debug.xml", "<Configuration/>");
  testing::write_file(folder / "game-mods/pack/mod.jar", "mod");
  testing::write_file(folder / "saves/slot1", "keep");
  // Links out of the folder go as links; what they point to is not ours.
  testing::write_file(temp / "outside/world.dat", "keep");
  fs::create_directory_symlink(temp / "outside", folder / "game-mods/pack/linked");
  fs::create_symlink(temp / "outside/world.dat", folder / "launcher.cjs");
  RecordingSink events;

  const auto installed = start_installation(events, folder.string(), maker.config());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Сервер вернул ошибку: 404 Not Found");
  EXPECT_EQ(events.events(), (Events{status("Создание системных директорий..."), progress(5),
                                     status("Загрузка лаунчера с сервера..."), progress(10)}));
  EXPECT_FALSE(fs::exists(folder / "log4j2_debug.xml"));
  // symlink_status looks at the link itself, so a link left behind would be noticed even if its
  // target had been deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "launcher.cjs")));
  EXPECT_FALSE(fs::exists(folder / "game-mods"));
  // Only known leftovers are cleared; other content of the folder survives.
  EXPECT_EQ(testing::read_file(folder / "saves/slot1"), "keep");
  EXPECT_EQ(testing::read_file(temp / "outside/world.dat"), "keep");
  EXPECT_FALSE(fs::exists(folder / "uninstall.exe"));
  EXPECT_EQ(maker.requested_versions(), std::vector<std::string>{""});
  EXPECT_EQ(programs.starts(1).size(), 1u);  // registered all the same
}

TEST(Installation, AFailureEndsTheRunWhereItHappens) {
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {"powershell"});
  FakeMakerServer maker(temp.path());
  testing::write_file(temp / "a-file", "x");
  const Events after_download{status("Создание системных директорий..."),
                              progress(5),
                              status("Загрузка KORVALIS Launcher 2.0.0..."),
                              progress(10),
                              status("Скачивание лаунчера..."),
                              progress(50),
                              status("Распаковка лаунчера..."),
                              progress(60)};
  // A folder that cannot be made and a client that cannot be created both stop after progress(5),
  // so only the error text tells the two cases apart.
  const Events after_folder{status("Создание системных директорий..."), progress(5)};
  // A zip archive keeps its central directory at the end, so half the bytes cannot be opened as
  // one. The server sends the half as a complete body, which is why the download still reaches 50
  // and the failure comes while unpacking.
  const std::string cut = kBundle.substr(0, kBundle.size() / 2);
  const struct {
    std::string label;
    fs::path folder;
    std::string bundle;
    std::optional<std::string> ca_file;
    std::string error_prefix;
    bool exact;
    Events events;
  } cases[] = {
      {"folder under a file", temp / "a-file/KORVALIS", kBundle, maker.config().extra_ca_file,
       std::make_error_code(std::errc::not_a_directory).message(), true, after_folder},
      {"client", temp / "client", kBundle, (temp / "missing-ca.pem").string(),
       "Ошибка создания HTTP-клиента: ", false, after_folder},
      {"cut-off archive", temp / "cut", cut, maker.config().extra_ca_file,
       "Ошибка чтения архива: ", false, after_download},
      {"no MZ", temp / "no-mz", make_zip({{"korvalis_launcher.exe", "launcher"}}),
       maker.config().extra_ca_file, "Распакованный файл — не exe (нет MZ-заголовка)", true,
       after_download},
  };
  // Each case installs into its own folder, so nothing from an earlier case can satisfy or spoil
  // the checks of the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    maker.serve(c.bundle);
    InstallConfig config = maker.config();
    config.extra_ca_file = c.ca_file;
    RecordingSink events;
    const auto installed = start_installation(events, c.folder.string(), config);
    ASSERT_FALSE(installed);
    // Inexact cases fix only the start of the message, and the full text is printed if that
    // differs.
    if (c.exact) {
      EXPECT_EQ(installed.error(), c.error_prefix);
    } else {
      EXPECT_TRUE(installed.error().starts_with(c.error_prefix)) << installed.error();
    }
    EXPECT_EQ(events.events(), c.events);
    EXPECT_FALSE(fs::exists(c.folder / "uninstall.exe"));
  }
}

TEST(Installation, SecondRunOverACompleteInstallationReplacesWhatTheBundleHolds) {
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {"powershell"});
  FakeMakerServer maker(temp.path());
  const fs::path folder = temp / "KORVALIS";
  RecordingSink events;
  // The first launcher is longer than the second, 29 bytes against 13, so overwriting without
  // truncation would leave a tail that the content check below catches.
  maker.serve(make_zip({{"korvalis_launcher.exe", "MZ launcher 1, the longer one"},
                        {"resources/a.png", "A1"},
                        {"resources/old.png", "old"}}));
  ASSERT_TRUE(start_installation(events, folder.string(), maker.config()));
  maker.serve(make_zip({{"korvalis_launcher.exe", "MZ launcher 2"}, {"resources/a.png", "A2"}}));
  const auto second = start_installation(events, folder.string(), maker.config());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(testing::read_file(folder / "korvalis_launcher.exe"), "MZ launcher 2");
  EXPECT_EQ(testing::read_file(folder / "resources/a.png"), "A2");
  // The second bundle lacks this file, and it stays: a run writes over the folder and does not
  // empty it first.
  EXPECT_EQ(testing::read_file(folder / "resources/old.png"), "old");
  EXPECT_TRUE(fs::is_regular_file(folder / "uninstall.exe"));
  EXPECT_EQ(programs.starts(2).size(), 2u);
}

// The real command through korvalis-invoke, started as F/uninstall.exe itself.
TEST(Installation, RunFromTheUninstallerInTheFolderLeavesItIntact) {
  if (!KORVALIS_INVOKE_READS_ENVIRONMENT)
    GTEST_SKIP() << "korvalis-invoke of this build ignores KORVALIS_SERVER_URL";
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {"powershell"});
  FakeMakerServer maker(temp.path());
  maker.serve(kBundle);
  const fs::path folder = temp / "KORVALIS";
  fs::create_directories(folder);
  fs::copy_file(build_paths::kInvoke, folder / "uninstall.exe");
  const auto written = fs::last_write_time(folder / "uninstall.exe");

  setenv("KORVALIS_SERVER_URL", maker.server().base_url().c_str(), 1);
  setenv("KORVALIS_CA_FILE", maker.server().ca_file().c_str(), 1);
  const std::string command = "'" + (folder / "uninstall.exe").string() +
                              "' start_installation '{\"targetPath\": \"" + folder.string() +
                              "\"}' > '" + (temp / "output.txt").string() + "'";
  const int exit_status = std::system(command.c_str());
  unsetenv("KORVALIS_SERVER_URL");
  unsetenv("KORVALIS_CA_FILE");

  const std::string output = testing::read_file(temp / "output.txt");
  EXPECT_EQ(exit_status, 0) << output;
  EXPECT_TRUE(output.ends_with("{\"ok\":null}\n")) << output;
  EXPECT_EQ(testing::read_file(folder / "korvalis_launcher.exe"), "MZ launcher 2");
  EXPECT_EQ(fs::last_write_time(folder / "uninstall.exe"), written);
  EXPECT_TRUE(same_content(folder / "uninstall.exe", build_paths::kInvoke));
}

// The version answer for 2.0.0 with the bundle's signature and, when asked, its size and SHA-256.
std::string checked_answer(const std::string& bundle, const std::string& signature,
                           bool with_checksum) {
  nlohmann::json answer{{"version", "2.0.0"}, {"signature", signature}};
  if (with_checksum) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bundle.data()),
                       bundle.size());
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    answer["size"] = bundle.size();
    answer["sha256"] = hex;
  }
  return answer.dump();
}

TEST(Installation, ASignedChecksummedBundleInstallsAndAnyOtherStopsBeforeUnpacking) {
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {"powershell"});
  FakeMakerServer maker(temp.path());
  const testing::MinisignTool minisign(temp / "keys");
  const std::string key = minisign.make_key("maker");
  const std::string signature = minisign.sign("maker", kBundle, "version:2.0.0");
  InstallConfig config = maker.config();
  config.trust = {{key}, true};

  maker.serve(kBundle);
  maker.answer_version(checked_answer(kBundle, signature, true));
  RecordingSink events;
  const auto installed = start_installation(events, (temp / "signed").string(), config);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(testing::read_file(temp / "signed/korvalis_launcher.exe"), "MZ launcher 2");
  EXPECT_EQ(events.events().back(), progress(100));

  const std::string altered = make_zip({{"korvalis_launcher.exe", "MZ launcher 2, altered"}});
  const BundleTrust optional{{key}, false};
  const struct {
    std::string label;
    std::string answer;
    std::string bundle;
    std::string_view error;
    bool bundle_requested;
    BundleTrust trust;
  } cases[] = {
      {"checksum and signature", checked_answer(kBundle, signature, true), altered,
       texts::kBundleDamaged, true, config.trust},
      {"signature only", checked_answer(kBundle, signature, false), altered,
       texts::kBundleNotSigned, true, config.trust},
      {"no signature where one is required", R"({"version":"2.0.0"})", kBundle,
       texts::kBundleNotSigned, false, config.trust},
      // Once such an answer announced nothing, and another bundle installed unchecked.
      {"a valid signature and a semicolon", checked_answer(kBundle, signature, false) + ";",
       altered, texts::kVersionAnswerDamaged, false, optional},
      {"a malformed size", R"({"version":"2.0.0","size":"many"})", kBundle,
       texts::kVersionAnswerDamaged, false, optional},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    maker.serve(c.bundle);
    maker.answer_version(c.answer);
    const std::size_t requests = maker.requested_versions().size();
    const fs::path folder = temp / c.label;
    InstallConfig run_config = config;
    run_config.trust = c.trust;
    RecordingSink refused;
    const auto result = start_installation(refused, folder.string(), run_config);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(maker.requested_versions().size() > requests, c.bundle_requested);
    EXPECT_FALSE(fs::exists(folder / "korvalis_launcher.exe"));
    EXPECT_EQ(std::ranges::count(refused.events(), status("Распаковка лаунчера...")), 0);
  }
}

// The keys and the requirement of a development build come from the environment.
TEST(Installation, TheRealCommandTakesTheKeysAndTheRequirementFromTheEnvironment) {
  if (!KORVALIS_INVOKE_READS_ENVIRONMENT)
    GTEST_SKIP() << "korvalis-invoke of this build ignores the environment";
  TempFolder temp;
  RecordingPrograms programs(temp.path(), {"powershell"});
  FakeMakerServer maker(temp.path());
  const testing::MinisignTool minisign(temp / "keys");
  const std::string key = minisign.make_key("maker");
  maker.serve(kBundle);
  setenv("KORVALIS_SERVER_URL", maker.server().base_url().c_str(), 1);
  setenv("KORVALIS_CA_FILE", maker.server().ca_file().c_str(), 1);
  setenv("KORVALIS_BUNDLE_PUBLIC_KEYS", key.c_str(), 1);
  setenv("KORVALIS_REQUIRE_SIGNATURE", "ON", 1);

  const auto install = [&](const std::string& answer, const std::string& name) {
    maker.answer_version(answer);
    const std::string command =
        "'" + std::string(build_paths::kInvoke) + "' start_installation '{\"targetPath\": \"" +
        (temp / name).string() + "\"}' > '" + (temp / "output.txt").string() + "'";
    [[maybe_unused]] const int ended = std::system(command.c_str());  // the output tells
    return testing::read_file(temp / "output.txt");
  };
  const std::string signed_output = install(
      checked_answer(kBundle, minisign.sign("maker", kBundle, "version:2.0.0"), true), "signed");
  const std::string unsigned_output = install(R"({"version":"2.0.0"})", "unsigned");
  for (const char* name : {"KORVALIS_SERVER_URL", "KORVALIS_CA_FILE", "KORVALIS_BUNDLE_PUBLIC_KEYS",
                           "KORVALIS_REQUIRE_SIGNATURE"})
    unsetenv(name);

  EXPECT_TRUE(signed_output.ends_with("{\"ok\":null}\n")) << signed_output;
  EXPECT_EQ(testing::read_file(temp / "signed/korvalis_launcher.exe"), "MZ launcher 2");
  EXPECT_TRUE(
      unsigned_output.ends_with(nlohmann::json{{"error", texts::kBundleNotSigned}}.dump() + "\n"))
      << unsigned_output;
}

}  // namespace
}  // namespace korvalis::install
