// Helpers of the Windows tests: build outputs seen from inside Wine, child processes with their
// output, the recording stand-in and the loopback servers the test command starts.
#pragma once

#include <windows.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace korvalis::testing {

// A file of the (Linux-side) build as Wine sees it: the Unix root is drive Z:.
std::filesystem::path build_output(const char* unix_path);

// The recording stand-in (a console program; the launcher's, a windowed one), korvalis-invoke and
// the installer of this build; the installer is the one KORVALIS_TEST_INSTALLER names (a Unix path)
// when set, as for a signed copy of it.
std::filesystem::path recorder_program();
std::filesystem::path launcher_recorder_program();
std::filesystem::path invoke_program();
std::filesystem::path installer_program();

// The address of a loopback server started by scripts/windows/test.sh, from its variable.
std::string server_address(const char* variable);

struct ProgramRun {
  std::string output;  // standard output
  int exit_code = -1;
};

// The command line that starts `program` with `arguments`, quoted by our own rules.
std::wstring program_command_line(const std::filesystem::path& program,
                                  const std::vector<std::string>& arguments);

// CreateProcessW with inherited handles as asked and a Unicode environment. Wine now and then
// refuses a start with ERROR_INTERNAL_ERROR, a failure of its own that Windows does not have;
// a second attempt is the start the test means.
bool start_process(const std::filesystem::path& program, std::wstring& command_line,
                   bool inherit_handles, STARTUPINFOW& startup, PROCESS_INFORMATION& process);

// Runs `program` with `arguments` (quoted by our own rules), waits at most two minutes.
ProgramRun run_program(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments);

// Sets an environment variable for the lifetime of the object (children inherit it).
class ScopedVariable {
 public:
  ScopedVariable(const std::string& name, const std::optional<std::string>& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> saved_;
};

// The records the stand-in appended to `log`; waits up to ten seconds for `expected` of them.
std::vector<nlohmann::json> read_records(const std::filesystem::path& log, std::size_t expected);

// Makes `link` a directory link to `target`. Wine 8 cannot make one from Windows code
// (CreateSymbolicLinkW does nothing, junctions are refused), so this is a Unix symbolic link,
// which Wine shows as a directory reparse point and std::filesystem follows. Fails the test if
// the link cannot be made.
void make_directory_link(const std::filesystem::path& link, const std::filesystem::path& target);

// Puts the recording stand-in in place of a program under the system folder of the throw-away
// Wine prefix, and the original back afterwards.
class SystemProgramStandIn {
 public:
  explicit SystemProgramStandIn(const std::string& relative_path);
  ~SystemProgramStandIn();
  SystemProgramStandIn(const SystemProgramStandIn&) = delete;
  SystemProgramStandIn& operator=(const SystemProgramStandIn&) = delete;

 private:
  std::filesystem::path program_;
  std::filesystem::path saved_;
};

}  // namespace korvalis::testing
