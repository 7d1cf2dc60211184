// The four figures of installing from ranges, on a 256 MiB bundle with a manifest served by the
// development server's fault routes on loopback HTTPS: the bytes an update with 1 % of its
// entries changed costs on the wire, the bytes of a rerun after a kill at half way, the peak
// memory of a first install (against the full download's), and the time to installed on a
// link of about 200 Mbit/s against curl's for the same bytes at the same rate.
//   korvalis-bench-ranged WORK_FOLDER
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "cmake/build_paths.hpp"
#include "core/events.hpp"
#include "core/install/pipeline.hpp"
#include "core/install/unpack/zip_directory.hpp"
#include "tests/install/test_server.hpp"
#include "tests/install/zip_builder.hpp"
#include "tools/dev_server/fault_routes.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvalis::testing::ZipItem;
using korvalis::testing::ZipMethod;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kBundleTarget = 256 * kMiB;
constexpr int kRateKiB = 24414;   // 25 MB/s, 200 Mbit/s
constexpr auto kPauses = 1000ms;  // the pipeline's two fixed pauses, which curl has not

std::string bytes_of(std::size_t size, std::uint64_t seed, bool noise) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    for (std::size_t j = 0; j < 8 && i + j < size; ++j) {
      const auto byte = static_cast<unsigned char>(state >> (8 * j));
      bytes[i + j] = noise ? static_cast<char>(byte) : static_cast<char>('a' + byte % 16);
    }
  }
  return bytes;
}

struct Editions {
  std::vector<ZipItem> old_items;
  std::vector<ZipItem> new_items;
  std::vector<std::string> changed;
};

// A launcher, three large resources, and small ones of every method up to about 256 MiB of
// archive; the new edition changes every hundredth small one and one of 4 MiB.
Editions editions() {
  Editions made;
  const auto add = [&](const std::string& name, std::size_t size, ZipMethod method, bool noise,
                       bool changes, std::uint64_t seed) {
    made.old_items.push_back({name, bytes_of(size, seed, noise), method});
    made.new_items.push_back(
        {name, changes ? bytes_of(size, seed + 7777, noise) : made.old_items.back().data, method});
    if (changes)
      made.changed.push_back(name);
  };
  add("korvalis_launcher.exe", 16 * kMiB, ZipMethod::Deflate, false, false, 1);
  made.old_items.back().data[0] = 'M';
  made.old_items.back().data[1] = 'Z';
  made.new_items.back().data = made.old_items.back().data;
  add("resources/app/app.pak", 40 * kMiB, ZipMethod::Stored, true, false, 2);
  add("resources/data/world.bin", 32 * kMiB, ZipMethod::Zstandard, false, false, 3);
  add("resources/data/changed.pak", 4 * kMiB, ZipMethod::Stored, true, true, 4);
  std::uint64_t archive = (16 + 40 + 16 + 4) * kMiB;  // about what the archive holds so far
  for (int i = 0; archive < kBundleTarget; ++i) {
    const std::size_t size = (16 + (i * 37) % 240) << 10;
    const auto method = static_cast<ZipMethod>(i % 3);
    const bool noise = method == ZipMethod::Stored;
    add("resources/small/" + std::to_string(i % 16) + "/" + std::to_string(i) + ".bin", size,
        method, noise, i % 100 == 50, 100 + static_cast<std::uint64_t>(i));
    archive += noise ? size : size * 55 / 100;
  }
  return made;
}

class Silent final : public korvalis::EventSink {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
};

std::uint64_t served_bytes(const std::vector<korvalis::dev::SeenRequest>& seen,
                           std::uint64_t whole) {
  std::uint64_t bytes = 0;
  for (const auto& request : seen) {
    if (request.range.empty()) {
      bytes += whole;
      continue;
    }
    const std::size_t dash = request.range.find('-');
    bytes += std::stoull(request.range.substr(dash + 1)) -
             std::stoull(request.range.substr(6, dash - 6)) + 1;
  }
  return bytes;
}

void write_installation(const fs::path& folder, const std::vector<ZipItem>& items) {
  for (const ZipItem& item : items) {
    if (item.name == "korvalis-manifest.json")
      continue;
    fs::create_directories((folder / item.name).parent_path());
    std::ofstream(folder / item.name, std::ios::binary) << item.data;
  }
}

// korvalis-invoke start_installation into `folder` from `server`, under GNU time, which forks
// it from a small process: a child spawned from this large one would inherit its peak resident
// set across exec. The status lines are kept with the moments they came.
class Invoke {
 public:
  // `measured`: under GNU time; else the command itself, to be killed.
  Invoke(const fs::path& folder, const std::string& server, const std::string& ca,
         bool measured = true)
      : peak_file_(folder.string() + ".peak") {
    setenv("KORVALIS_SERVER_URL", server.c_str(), 1);
    setenv("KORVALIS_CA_FILE", ca.c_str(), 1);
    int ends[2];
    if (pipe(ends) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    const std::string arguments = R"({"targetPath": ")" + folder.string() + R"("})";
    const char* argv[] = {"/usr/bin/time",
                          "-f",
                          "%M %U %S",
                          "-o",
                          peak_file_.c_str(),
                          korvalis::build_paths::kInvoke,
                          "start_installation",
                          arguments.c_str(),
                          nullptr};
    const char* const* args = measured ? argv : argv + 5;
    started_ = Clock::now();
    const int spawned =
        posix_spawn(&pid_, args[0], &actions, nullptr, const_cast<char* const*>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0)
      throw std::runtime_error("posix_spawn");
    reader_ = std::jthread([this, output = ends[0]] { read_lines(output); });
  }
  // The exit code, the wall time and the peak resident set in bytes.
  struct Ended {
    int code;
    Clock::duration wall;
    std::uint64_t peak;
    double cpu_seconds;
  };
  Ended wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    const auto wall = Clock::now() - started_;
    reader_.join();
    std::ifstream peak(peak_file_);
    std::uint64_t kib = 0;
    double user = 0;
    double system = 0;
    peak >> kib >> user >> system;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, wall, kib * 1024, user + system};
  }
  void kill_now() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // The statuses, each with the seconds since the start.
  void print_statuses() const {
    for (const auto& [at, line] : lines_) {
      if (line.find("install_status") != std::string::npos)
        std::cout << "     " << std::chrono::duration<double>(at - started_).count() << " s "
                  << line << "\n";
    }
  }

 private:
  void read_lines(int output) {
    std::string pending;
    char buffer[65536];
    for (ssize_t n; (n = read(output, buffer, sizeof buffer)) > 0;) {
      pending.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        lines_.emplace_back(Clock::now(), pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    close(output);
  }

  std::string peak_file_;
  pid_t pid_ = -1;
  Clock::time_point started_;
  std::vector<std::pair<Clock::time_point, std::string>> lines_;
  std::jthread reader_;
};

double seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// The bytes after the last entry's data: the directory and its end records.
std::uint64_t directory_bytes(const std::vector<korvalis::install::ZipEntryRecord>& records,
                              std::uint64_t size) {
  std::uint64_t end = 0;
  for (const auto& record : records)
    end = std::max(
        end, record.local_header_offset + 30 + record.stored_name.size() + record.compressed_size);
  return size - end;
}

bool seen_past(const korvalis::dev::FaultRoutes& routes, const std::string& script,
               std::uint64_t offset) {
  for (const auto& request : routes.seen(script)) {
    const std::size_t dash = request.range.find('-');
    if (!request.range.empty() && std::stoull(request.range.substr(dash + 1)) >= offset &&
        std::stoull(request.range.substr(6, dash - 6)) <= offset)
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: korvalis-bench-ranged WORK_FOLDER\n";
    return 2;
  }
  const fs::path work = argv[1];
  fs::remove_all(work);
  fs::create_directories(work);
  std::cerr << "making the bundle...\n";
  Editions made = editions();
  const std::string bundle = korvalis::testing::make_manifest_zip(made.new_items, "2.0.0");
  made.new_items.clear();
  std::ofstream(work / "bundle.zip", std::ios::binary) << bundle;  // for runs by hand
  const auto records = korvalis::install::read_zip_directory(bundle);
  std::uint64_t changed = 0;
  std::uint64_t manifest = 0;
  for (const auto& record : *records) {
    if (std::ranges::find(made.changed, record.name) != made.changed.end())
      changed += record.compressed_size + 30 + record.stored_name.size();
    if (record.name == "korvalis-manifest.json")
      manifest = record.compressed_size;
  }
  // The manifest is the last entry: what follows its data is the directory.
  const std::uint64_t directory = directory_bytes(*records, bundle.size());
  const std::uint64_t size = bundle.size();

  korvalis::testing::TestServer server(work / "server");
  korvalis::dev::FaultRoutes routes(server.stopping_flag(), bundle, "2.0.0");
  routes.add_to(server.routes());
  server.start();
  const auto address = [&](const std::string& script) { return server.url("/faults/" + script); };
  std::cout << "bundle: " << size << " bytes, " << records->size() << " entries, "
            << made.changed.size() << " changed (" << changed << " bytes compressed), directory "
            << directory << " bytes, manifest " << manifest << " bytes\n";

  {  // 1. An update with 1 % of the entries changed.
    const fs::path folder = work / "update";
    write_installation(folder, made.old_items);
    made.old_items.clear();
    Silent events;
    const korvalis::install::InstallConfig config{
        .server_base_url = address("manifest"), .extra_ca_file = server.ca_file(), .pause = 0ms};
    const auto installed = korvalis::install::start_installation(events, folder.string(), config);
    const std::uint64_t served = served_bytes(routes.seen("manifest"), size);
    const double floor = static_cast<double>(changed + directory + manifest);
    std::cout << "1. update, 1 % of the entries changed: "
              << (installed ? "installed" : installed.error()) << "; " << served
              << " bytes on the wire = " << served / floor
              << " x (changed + directory + manifest), goal <= 1.10; "
              << 100.0 * static_cast<double>(served) / static_cast<double>(size)
              << " % of the bundle, goal <= 3 %\n";
    fs::remove_all(folder);
  }
  {  // 2. A first install killed at half way, then a rerun.
    const fs::path folder = work / "killed";
    const std::string script = "manifest+stall-at-" + std::to_string(size / 2);
    Invoke run(folder, address(script), server.ca_file(), false);
    const auto deadline = Clock::now() + 120s;
    while (!seen_past(routes, script, size / 2) && Clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(1s);  // the bytes before the stall decoded and placed
    run.kill_now();
    Silent events;
    const korvalis::install::InstallConfig config{.server_base_url = address("manifest+trickle-0"),
                                                  .extra_ca_file = server.ca_file(),
                                                  .pause = 0ms};
    const auto installed = korvalis::install::start_installation(events, folder.string(), config);
    const std::uint64_t served = served_bytes(routes.seen("manifest+trickle-0"), size);
    std::cout << "2. rerun after a kill at 50 %: " << (installed ? "installed" : installed.error())
              << "; " << 100.0 * static_cast<double>(served) / static_cast<double>(size)
              << " % of the bundle on the wire, goal <= 55 %\n";
    fs::remove_all(folder);
  }
  {  // 3. Peak memory of a first install, by ranges and by the full download.
    for (const auto& [what, script] : {std::pair{"by ranges", "manifest+trickle-0+trickle-0"},
                                       std::pair{"full download", "trickle-0"}}) {
      const fs::path folder = work / "memory";
      Invoke run(folder, address(script), server.ca_file());
      const auto ended = run.wait();
      std::cout << "3. first install " << what << ": exit " << ended.code << ", peak resident "
                << ended.peak / kMiB
                << " MiB = " << static_cast<double>(ended.peak) / static_cast<double>(size)
                << " x the bundle" << (what == std::string("by ranges") ? ", goal <= 0.25" : "")
                << "; " << seconds(ended.wall) << " s wall, " << ended.cpu_seconds << " s CPU\n";
      fs::remove_all(folder);
    }
  }
  {  // 4. A first install at about 200 Mbit/s against curl at the same rate.
    const std::string rate = "rate-" + std::to_string(kRateKiB);
    const fs::path folder = work / "rated";
    Invoke run(folder, address("manifest+" + rate), server.ca_file());
    const auto ended = run.wait();
    const double ours = seconds(ended.wall - kPauses);
    const std::string curl = "curl -s --cacert '" + server.ca_file() + "' -o /dev/null '" +
                             address(rate) + "/launcher/launcher-bundle.zip'";
    const auto started = Clock::now();
    const int curled = std::system(curl.c_str());
    const double theirs = seconds(Clock::now() - started);
    std::cout << "4. first install at " << kRateKiB << " KiB/s: exit " << ended.code << ", " << ours
              << " s to installed (without the two pauses), curl " << curled << ": " << theirs
              << " s; ratio " << ours / theirs << ", goal <= 1.05\n";
    run.print_statuses();
    fs::remove_all(folder);
  }
  return 0;
}
