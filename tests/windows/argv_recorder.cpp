// A stand-in child for the Windows tests (built as a console and as a windowed program): appends
// one JSON line about how it was started (its wmain argv, the platform's own reading of the command
// line, folder and console) to the file named by KORVALIS_RECORD_FILE, then exits with
// KORVALIS_RECORD_EXIT ("uncaught": lets an exception escape instead).
#include <windows.h>

#include <cstdio>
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

// Several recorders may start at once (links opened one after another): the C runtime's append
// seeks to the end and then writes, so two of them could write over each other's line. An
// append-only handle and a lock on the file make each line land whole after the others.
void append_line(const std::wstring& file, const std::string& line) {
  const HANDLE handle =
      CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return;
  OVERLAPPED whole_file{};
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole_file)) {
    DWORD written = 0;
    WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole_file);
  }
  CloseHandle(handle);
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
  if (const auto file = environment_variable("KORVALIS_RECORD_FILE"))
    append_line(korvalis::platform::win32::to_wide(*file), record.dump() + "\n");
  const auto exit_code = environment_variable("KORVALIS_RECORD_EXIT");
  if (exit_code == "uncaught")
    throw std::runtime_error("nothing catches this");
  return exit_code ? std::stoi(*exit_code) : 0;
}
