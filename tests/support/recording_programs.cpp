// Stand-in programs are small shell scripts that write JSON through python-free printf.
#include "tests/support/recording_programs.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/temp_folder.hpp"

namespace korvalis::testing {
namespace {

// The script escapes backslashes and quotes itself so that any argument is logged exactly.
std::string stand_in_script(const std::string& name, const std::filesystem::path& log,
                            int exit_code) {
  // The object is built up in one shell variable and appended by a single printf, so each start
  // adds one line. The arguments `a` and `b"c` end up as "args":["a","b\"c"]; the `first` flag
  // puts a comma before the second and later ones. Program name and log path are pasted in as they
  // are, so neither may contain a quote.
  return "#!/bin/sh\n"
         "escape() { printf '%s' \"$1\" | sed -e 's/\\\\/\\\\\\\\/g' -e 's/\"/\\\\\"/g' "
         "-e ':a;N;$!ba;s/\\n/\\\\n/g'; }\n"
         "line=\"{\\\"program\\\":\\\"" +
         name +
         "\\\",\\\"cwd\\\":\\\"$(escape \"$PWD\")\\\",\\\"args\\\":[\"\n"
         "first=1\n"
         "for arg in \"$@\"; do\n"
         "  if [ $first -eq 0 ]; then line=\"$line,\"; fi\n"
         "  first=0\n"
         "  line=\"$line\\\"$(escape \"$arg\")\\\"\"\n"
         "done\n"
         "printf '%s]}\\n' \"$line\" >> '" +
         log.string() +
         "'\n"
         "exit " +
         std::to_string(exit_code) + "\n";
}

}  // namespace

RecordingPrograms::RecordingPrograms(const std::filesystem::path& folder,
                                     std::vector<std::string> names, int exit_code)
    : bin_(folder / "stand-ins"), log_(folder / "stand-ins.log") {
  std::filesystem::create_directories(bin_);
  for (const std::string& name : names) {
    const auto path = bin_ / name;
    write_file(path, stand_in_script(name, log_, exit_code));
    // A freshly written file has no execute bit, and without one the PATH lookup cannot start it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // The text is copied because setenv below may invalidate the pointer from getenv. An unset PATH
  // stays nullopt, so the destructor can tell it from an empty one.
  if (const char* path = std::getenv("PATH"))
    saved_path_ = path;
  const std::string new_path = bin_.string() + (saved_path_ ? ":" + *saved_path_ : "");
  setenv("PATH", new_path.c_str(), 1);
}

RecordingPrograms::~RecordingPrograms() {
  if (saved_path_) {
    setenv("PATH", saved_path_->c_str(), 1);
  } else {
    unsetenv("PATH");
  }
}

std::vector<RecordedStart> RecordingPrograms::starts(std::size_t expected, int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    std::vector<RecordedStart> result;
    // Reopened on each round to see new lines; a log that does not exist yet simply yields none.
    std::ifstream log(log_);
    std::string line;
    while (std::getline(log, line)) {
      const auto json = nlohmann::json::parse(line, nullptr, false);
      if (json.is_discarded())
        continue;  // a line still being written
      result.push_back(
          {json.at("program"), json.at("args").get<std::vector<std::string>>(), json.at("cwd")});
    }
    // Checked after reading, so even a zero timeout reads the log once. On timeout the result is
    // shorter than `expected`, and the caller has to check its size.
    if (result.size() >= expected || std::chrono::steady_clock::now() >= deadline)
      return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void RecordingPrograms::remove(const std::string& name) {
  // The lookup then goes on to the saved PATH, so a start fails only if no real program there has
  // this name.
  std::filesystem::remove(bin_ / name);
}

}  // namespace korvalis::testing
