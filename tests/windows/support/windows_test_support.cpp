// Windows test helpers: children through CreateProcessW with their output read from a pipe.
#include "tests/windows/support/windows_test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <thread>

#include "cmake/build_paths.hpp"
#include "core/platform/command_line.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/win32/wide.hpp"

namespace korvalis::testing {

using platform::win32::from_wide;
using platform::win32::to_wide;

// Gives the Windows tests their programs, child processes and temporary changes to the system, on
// the assumption that they run under Wine with Unix paths from the build. Programs run to their
// end with standard output captured, while effects with nothing to wait on, such as log records
// and links, are polled for until a deadline. Changes to environment variables and system programs
// are tied to objects whose destructors put the old state back, so nested changes must unwind in
// reverse order.
std::filesystem::path build_output(const char* unix_path) {
  // Wine shows the Unix root as drive Z:, so "/out/app" becomes "Z:\out\app". The path must be
  // absolute: "Z:" before a relative one would mean that drive's current folder.
  std::wstring path = L"Z:" + to_wide(unix_path);
  for (wchar_t& c : path) {
    if (c == L'/')
      c = L'\\';
  }
  return path;
}

std::filesystem::path recorder_program() {
  return build_output(build_paths::kRecorder);
}

std::filesystem::path launcher_recorder_program() {
  return build_output(build_paths::kLauncherRecorder);
}

std::filesystem::path invoke_program() {
  return build_output(build_paths::kInvoke);
}

std::filesystem::path installer_program() {
  const auto chosen = platform::environment_variable("KORVALIS_TEST_INSTALLER");
  return build_output(chosen && !chosen->empty() ? chosen->c_str() : build_paths::kInstaller);
}

std::string server_address(const char* variable) {
  const auto value = platform::environment_variable(variable);
  if (!value || value->empty()) {
    ADD_FAILURE() << variable << " is not set: run the Windows tests with scripts/windows/test.sh";
    // ADD_FAILURE does not stop the test, so the caller still gets a well-formed address to carry
    // on with.
    return "https://localhost:1";
  }
  return *value;
}

std::wstring program_command_line(const std::filesystem::path& program,
                                  const std::vector<std::string>& arguments) {
  std::vector<std::string> parts{from_wide(program.native())};
  parts.insert(parts.end(), arguments.begin(), arguments.end());
  return to_wide(platform::build_command_line(parts));
}

bool start_process(const std::filesystem::path& program, std::wstring& command_line,
                   bool inherit_handles, STARTUPINFOW& startup, PROCESS_INFORMATION& process) {
  for (int attempt = 0;; ++attempt) {
    if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, inherit_handles,
                       CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process))
      return true;
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 1)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

ProgramRun run_program(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0))
    return run;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  std::wstring command_line = program_command_line(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  const bool started = start_process(program, command_line, true, startup, info);
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    ADD_FAILURE() << "cannot start " << program.string() << ": " << GetLastError();
    return run;
  }
  std::array<char, 4096> buffer{};
  DWORD read = 0;
  while (ReadFile(read_end, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) &&
         read > 0) {
    run.output.append(buffer.data(), read);
  }
  CloseHandle(read_end);
  if (WaitForSingleObject(info.hProcess, 120000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    run.exit_code = static_cast<int>(code);
  } else {
    TerminateProcess(info.hProcess, 1);
    ADD_FAILURE() << program.string() << " did not end within two minutes";
  }
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return run;
}

ScopedVariable::ScopedVariable(const std::string& name, const std::optional<std::string>& value)
    : name_(to_wide(name)) {
  if (const auto old = platform::environment_variable(name))
    saved_ = to_wide(*old);
  // Passing nullptr removes the variable, so an absent `value` means unset and not empty. The
  // destructor uses the same call to remove a variable that did not exist before.
  SetEnvironmentVariableW(name_.c_str(), value ? to_wide(*value).c_str() : nullptr);
}

ScopedVariable::~ScopedVariable() {
  SetEnvironmentVariableW(name_.c_str(), saved_ ? saved_->c_str() : nullptr);
}

std::vector<nlohmann::json> read_records(const std::filesystem::path& log, std::size_t expected) {
  // Only a bound against hanging: a child started through the shell on a busy machine can take
  // seconds under Wine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (true) {
    std::vector<nlohmann::json> records;
    std::ifstream file(log, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
      auto record = nlohmann::json::parse(line, nullptr, false);
      if (!record.is_discarded())
        records.push_back(std::move(record));
    }
    if (records.size() >= expected || std::chrono::steady_clock::now() >= deadline)
      return records;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

namespace {

// The Unix path of a Windows path, through Wine's own export.
std::string unix_path(const std::filesystem::path& path) {
  using UnixFileName = char*(CDECL*)(const wchar_t*);
  const auto convert = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  // Only Wine exports this function; elsewhere the empty result makes `make_directory_link` stop
  // with its message.
  if (convert == nullptr)
    return {};
  char* converted = convert(path.c_str());
  if (converted == nullptr)
    return {};
  std::string result(converted);
  // Wine allocates the name on the process heap, so it is freed there, and only after it has been
  // copied.
  HeapFree(GetProcessHeap(), 0, converted);
  return result;
}

bool is_reparse_point(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // for a reparse point.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

// The ASSERT macros only return from this function; a caller that depends on the link has to check
// for a fatal failure itself.
void make_directory_link(const std::filesystem::path& link, const std::filesystem::path& target) {
  const std::string unix_target = unix_path(target);
  const std::string unix_link = unix_path(link);
  ASSERT_FALSE(unix_target.empty() || unix_link.empty()) << "not running under Wine";
  // A Unix child's handle cannot be waited for under Wine: the link is watched for instead.
  const std::vector<std::string> arguments{"ln", "-s", unix_target, unix_link};
  std::wstring command_line = to_wide(platform::build_command_line(arguments));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(L"Z:\\bin\\ln", command_line.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &startup, &info))
      << GetLastError();
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!is_reparse_point(link) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The loop ends on success or on timeout alike, so this last look decides which it was.
  ASSERT_TRUE(is_reparse_point(link)) << "no link at " << unix_link;
}

namespace {

std::filesystem::path system_folder() {
  std::array<wchar_t, MAX_PATH> buffer{};
  const UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  return std::filesystem::path(std::wstring(buffer.data(), length));
}

}  // namespace

// `saved_` is built from `program_`, so `program_` must be declared first in the class.
SystemProgramStandIn::SystemProgramStandIn(const std::string& relative_path)
    : program_(system_folder() / to_wide(relative_path)),
      saved_(program_.string() + ".korvalis-saved") {
  std::filesystem::create_directories(program_.parent_path());
  // The original moves aside within its own folder, which keeps this a plain rename; if there was
  // none, no saved file exists.
  if (std::filesystem::exists(program_))
    std::filesystem::rename(program_, saved_);
  std::filesystem::copy_file(recorder_program(), program_,
                             std::filesystem::copy_options::overwrite_existing);
}

// Uses the error_code overloads, since an exception leaving a destructor would end the test
// program. The recorder goes first to free the name; without a saved original the path is left
// empty, as it was before.
SystemProgramStandIn::~SystemProgramStandIn() {
  std::error_code ignored;
  std::filesystem::remove(program_, ignored);
  if (std::filesystem::exists(saved_, ignored))
    std::filesystem::rename(saved_, program_, ignored);
}

}  // namespace korvalis::testing
