// Recording stand-ins for the system programs (powershell, taskkill, xdg-open): each start
// appends its argument vector and working folder as one JSON line to a log, then exits.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace korvalis::testing {

struct RecordedStart {
  std::string program;                 // the name it was started as
  std::vector<std::string> arguments;  // without the program
  std::string working_folder;
};

// Puts stand-ins first on PATH for the lifetime of the object and restores PATH afterwards.
class RecordingPrograms {
 public:
  // `names`: the programs to stand in for; `exit_code`: what each exits with.
  RecordingPrograms(const std::filesystem::path& folder, std::vector<std::string> names,
                    int exit_code = 0);
  ~RecordingPrograms();
  RecordingPrograms(const RecordingPrograms&) = delete;
  RecordingPrograms& operator=(const RecordingPrograms&) = delete;

  // Every start so far, in order. Waits up to `timeout_ms` for at least `expected` starts,
  // since detached children may still be starting.
  std::vector<RecordedStart> starts(std::size_t expected = 0, int timeout_ms = 5000) const;

  // Removes one stand-in so that starting it fails (program missing).
  void remove(const std::string& name);

  const std::filesystem::path& bin_folder() const { return bin_; }

 private:
  std::filesystem::path bin_;
  std::filesystem::path log_;
  std::optional<std::string> saved_path_;
};

}  // namespace korvalis::testing
