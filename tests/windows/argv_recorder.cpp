// A stand-in child for the Windows tests (built as a console and as a windowed program): appends
// one JSON line about how it was started (its wmain argv, the platform's own reading of the command
// line, folder and console) to the file named by KORVALIS_RECORD_FILE, then exits with
// KORVALIS_RECORD_EXIT ("uncaught": lets an exception escape instead).
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/environment.hpp"
#include "core/platform/executable.hpp"
#include "core/platform/win32/wide.hpp"

namespace {

using korvalis::platform::environment_variable;
using korvalis::platform::win32::from_wide;

std::string current_folder() {
  std::vector<wchar_t> buffer(GetCurrentDirectoryW(0, nullptr));
  const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  return from_wide(std::wstring_view(buffer.data(), length));
}

// Writes a lot to both streams, then reads standard input to its end: a parent that does not
// drain both pipes, or leaves standard input open, makes this child hang.
void be_chatty() {
  const std::string block(64 * 1024, 'x');
  for (int i = 0; i < 16; ++i) {
    std::fwrite(block.data(), 1, block.size(), stdout);
    std::fwrite(block.data(), 1, block.size(), stderr);
  }
  std::fflush(nullptr);
  char ignored[256];
  while (std::fread(ignored, 1, sizeof(ignored), stdin) > 0) {
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  nlohmann::json record;
  record["argv"] = nlohmann::json::array();
  for (int i = 0; i < argc; ++i)
    record["argv"].push_back(from_wide(argv[i]));
  record["seam"] = korvalis::platform::process_arguments();
  record["program"] = korvalis::platform::executable_path().value_or("");
  record["cwd"] = current_folder();
  record["console"] = GetConsoleWindow() != nullptr;
  if (environment_variable("KORVALIS_RECORD_CHATTY"))
    be_chatty();
  if (const auto file = environment_variable("KORVALIS_RECORD_FILE")) {
    std::ofstream log(std::filesystem::path(korvalis::platform::win32::to_wide(*file)),
                      std::ios::app | std::ios::binary);
    log << record.dump() << "\n";
  }
  const auto exit_code = environment_variable("KORVALIS_RECORD_EXIT");
  if (exit_code == "uncaught")
    throw std::runtime_error("nothing catches this");
  return exit_code ? std::stoi(*exit_code) : 0;
}
