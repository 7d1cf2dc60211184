// Updates killed at points spread over their download and unpacking: the real command through
// korvalis-invoke against a loopback server whose bundle arrives in slow pieces.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <numeric>
#include <set>
#include <thread>

#include "cmake/build_paths.hpp"
#include "tests/install/install_run.hpp"
#include "tests/install/test_server.hpp"
#include "tests/install/zip_builder.hpp"
#include "tests/support/recording_programs.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::InstallRun;
using testing::TempFolder;
using testing::ZipItem;
using testing::ZipMethod;

constexpr int kBundlePieces = 12;
constexpr auto kPieceDelay = 15ms;

// Varied bytes, so that compressed entries take the decoder some work.
std::string content(std::size_t size, std::uint32_t seed) {
  // The same size and seed give the same bytes, so expected files can be built again instead of
  // stored. The letter comes from the top byte of the seed, since the low bits of such a generator
  // repeat quickly. It is one of sixteen, 'a' to 'p', which leaves Deflate something to compress.
  std::string text(size, '\0');
  for (char& c : text) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>('a' + (seed >> 24) % 16);
  }
  return text;
}

// An installation as files: path below the folder to content.
using Files = std::map<std::string, std::string>;

// Resource i has the same path and size in every version, and only the seed tells the versions
// apart: 'o' gives 111000 + i and 'n' gives 110000 + i, which do not meet for the counts used
// here. Resource 10 is "resources/1/10.bin" with 6130 bytes. An installation with more resources
// holds all paths of a smaller one.
Files installation(char version, int resources) {
  Files files = {{"korvalis_launcher.exe", "MZ" + content(2 << 20, version)}};
  for (int i = 0; i < resources; ++i)
    files["resources/" + std::to_string(i % 9) + "/" + std::to_string(i) + ".bin"] =
        content(6000 + 13 * i, version * 1000 + i);
  return files;
}

std::string bundle_of(const Files& files) {
  std::vector<ZipItem> items;
  for (const auto& [path, data] : files)
    items.push_back({path, data, ZipMethod::Deflate});
  return testing::make_zip(items);
}

// Serves the version and the bundle, the bundle in slow pieces with its length announced.
class SlowMakerServer {
 public:
  SlowMakerServer(const fs::path& folder, std::string bundle)
      : server_(folder), bundle_(std::move(bundle)) {
    server_.routes().Get("/api/launcher-version", [](const auto&, httplib::Response& response) {
      response.set_content(R"({"version":"2.0.0"})", "application/json");
    });
    server_.routes().Get("/launcher/launcher-bundle.zip",
                         [this](const auto&, httplib::Response& response) {
                           response.set_content_provider(
                               bundle_.size(), "application/zip",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return send_piece(offset, sink);
                               });
                         });
    server_.start();
  }
  const testing::TestServer& server() const { return server_; }

 private:
  bool send_piece(std::size_t offset, httplib::DataSink& sink) {
    testing::wait_unless_stopping(server_, kPieceDelay);
    // Rounded up so that the pieces cover the bundle in at most twelve sends: 100 bytes make
    // pieces of 9, eleven of them and a last one of 1. The min below keeps that last piece inside
    // the bundle.
    const std::size_t piece = bundle_.size() / kBundlePieces + 1;
    // Returning false makes httplib break off the response, so a stopping server does not have to
    // send the rest.
    return !server_.stopping() &&
           sink.write(bundle_.data() + offset, std::min(piece, bundle_.size() - offset));
  }

  testing::TestServer server_;
  std::string bundle_;
};

// wait_for searches the output for these exact bytes, so they must match what the installation
// prints.
constexpr const char* kDownloading = "Скачивание лаунчера...";
constexpr const char* kUnpacking = "Распаковка лаунчера...";
constexpr const char* kConfiguring = "Настройка компонентов...";

// Each phase is the time between two status lines of an undisturbed run: downloading to unpacking,
// and unpacking to configuring.
struct Phases {
  Clock::duration download;
  Clock::duration unpacking;
};

// A kill point: `fraction` of a phase after the status that starts it.
struct KillPoint {
  // Must be one of the constants above, since kill_at compares the pointer and not the text.
  const char* status;
  // 0.0 kills as soon as the status is read, and 1.0 at the measured end of the phase.
  double fraction;
};

void write_files(const fs::path& folder, const Files& files) {
  for (const auto& [path, data] : files)
    testing::write_file(folder / path, data);
}

// Files below `folder` that are none of `known`: what killed runs left beside the installation.
std::vector<std::string> stray_files(const fs::path& folder, const std::set<std::string>& known) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = fs::relative(entry.path(), folder).generic_string();
    // Folders are not counted, so an empty one left by a killed run is no stray.
    if (!entry.is_directory() && !known.contains(path))
      found.push_back(path);
  }
  return found;
}

// Every file of the installation is the old one or the new one, or not yet there when the old
// installation lacked it; never anything in between.
void expect_whole(const fs::path& folder, const Files& old_files, const Files& new_files,
                  const std::string& context) {
  const std::string launcher = testing::read_file(folder / "korvalis_launcher.exe");
  EXPECT_TRUE(launcher == old_files.at("korvalis_launcher.exe") ||
              launcher == new_files.at("korvalis_launcher.exe"))
      << context << ": the launcher is cut, " << launcher.size() << " bytes";
  for (const auto& [path, data] : new_files) {
    std::error_code error;
    // Only a file new to this version may be missing. With new_files passed as both sets, nothing
    // is skipped and each file must hold its new content.
    if (!fs::exists(folder / path, error) && !old_files.contains(path))
      continue;
    const std::string now = testing::read_file(folder / path);
    EXPECT_TRUE(now == data || (old_files.contains(path) && now == old_files.at(path)))
        << context << ": " << path << " is cut";
  }
}

Phases measure_phases(const fs::path& folder) {
  InstallRun run(folder);
  const auto downloading = run.wait_for(kDownloading);
  const auto unpacking = run.wait_for(kUnpacking);
  const auto configuring = run.wait_for(kConfiguring);
  EXPECT_TRUE(run.wait_for("{\"ok\":null}"));
  EXPECT_EQ(run.wait(), 0);
  // The differences below need all three times. A missing one throws, as there would be no phase
  // to place the kills in.
  if (!downloading || !unpacking || !configuring)
    throw std::runtime_error("the measuring run did not go through its stages");
  return {*unpacking - *downloading, *configuring - *unpacking};
}

// Kills a run at each point in turn, in one folder that holds the old installation.
void kill_at(const fs::path& folder, const std::vector<KillPoint>& points, const Phases& phases,
             const Files& old_files, const Files& new_files, const std::set<std::string>& known,
             std::size_t& killed_leftovers) {
  for (const KillPoint& point : points) {
    const std::string context = std::string(point.status) + " + " + std::to_string(point.fraction);
    InstallRun run(folder);
    const auto started = run.wait_for(point.status);
    ASSERT_TRUE(started) << context;
    // Any status but downloading takes the unpacking time. For kConfiguring this has no effect, as
    // its only point has fraction 0.0.
    const auto phase = point.status == kDownloading ? phases.download : phases.unpacking;
    // Counted from the moment the status was seen, so time spent since then does not shift the
    // kill. With a phase of 200 ms, fraction 0.3 kills 60 ms after the status.
    std::this_thread::sleep_until(
        *started + std::chrono::duration_cast<Clock::duration>(phase * point.fraction));
    run.kill_now();
    expect_whole(folder, old_files, new_files, context);
    // Added up over the kills, so a file that outlives several of them counts each time. The test
    // only asks whether the sum is above zero.
    killed_leftovers += stray_files(folder, known).size();
  }
}

TEST(KilledUpdate, LeavesTheLauncherWholeAndTheNextRunLeavesNoTemporaries) {
  if (!KORVALIS_INVOKE_READS_ENVIRONMENT)
    GTEST_SKIP() << "korvalis-invoke of this build ignores KORVALIS_SERVER_URL";
  const Files old_files = installation('o', 60);
  const Files new_files = installation('n', 120);
  const std::string users_file = "resources/~korvalis-unpack.notes.tmp";
  // The user's own file is listed as known, so it is no stray. That it also survives unchanged is
  // checked at the end.
  std::set<std::string> known = {users_file, "uninstall.exe"};
  for (const Files* files : {&old_files, &new_files})
    for (const auto& [path, data] : *files)
      known.insert(path);
  TempFolder temp;
  testing::RecordingPrograms programs(temp.path(), {"powershell"});
  SlowMakerServer maker(temp.path(), bundle_of(new_files));
  // Set before the first child is spawned and before the threads start, as changing the
  // environment while other threads read it is a data race.
  setenv("KORVALIS_SERVER_URL", maker.server().base_url().c_str(), 1);
  setenv("KORVALIS_CA_FILE", maker.server().ca_file().c_str(), 1);

  // The measuring run gets a folder of its own, because it completes and replaces the old files
  // the lanes must start from.
  write_files(temp / "measured", old_files);
  const Phases phases = measure_phases(temp / "measured");

  // Folders updated side by side, to spend a third of the time.
  const std::vector<std::vector<KillPoint>> lanes = {
      {{kDownloading, 0.2}, {kUnpacking, 0.0}, {kUnpacking, 0.3}, {kUnpacking, 0.6}},
      {{kDownloading, 0.5}, {kUnpacking, 0.1}, {kUnpacking, 0.4}, {kUnpacking, 0.8}},
      {{kDownloading, 0.8},
       {kUnpacking, 0.2},
       {kUnpacking, 0.5},
       {kUnpacking, 1.0},
       {kConfiguring, 0.0}},
  };
  // Sized before the threads start: each lane writes only its own element, so no lock is needed.
  // The jthreads join at the end of the block, before the sum is read.
  std::vector<std::size_t> leftovers(lanes.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
      const fs::path folder = temp / ("lane" + std::to_string(lane));
      write_files(folder, old_files);
      testing::write_file(folder / users_file, "the user's");
      // The lane number and folder are copied, since both change or end with the loop pass while
      // the thread runs on.
      threads.emplace_back([&, lane, folder] {
        kill_at(folder, lanes[lane], phases, old_files, new_files, known, leftovers[lane]);
      });
    }
  }
  // The kills found the unpacking under way, or this proves nothing about its leftovers.
  EXPECT_GT(std::accumulate(leftovers.begin(), leftovers.end(), std::size_t{0}), 0u);

  for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
    const fs::path folder = temp / ("lane" + std::to_string(lane));
    // Runs in the folder as the kills left it, so it has to clear their leftovers as well as its
    // own.
    InstallRun run(folder);
    EXPECT_TRUE(run.wait_for("{\"ok\":null}")) << "lane " << lane;
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(testing::read_file(folder / "korvalis_launcher.exe"),
              new_files.at("korvalis_launcher.exe"));
    expect_whole(folder, new_files, new_files, "after a whole run");
    EXPECT_EQ(stray_files(folder, known), std::vector<std::string>{});
    EXPECT_EQ(testing::read_file(folder / users_file), "the user's");
  }
  unsetenv("KORVALIS_SERVER_URL");
  unsetenv("KORVALIS_CA_FILE");
}

}  // namespace
}  // namespace korvalis::install
