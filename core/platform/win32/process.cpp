// Child processes without a window through CreateProcessW, system programs by their full path
// under the system folder, and the shell's "open".
#include <windows.h>
// After windows.h, which they build on.
#include <shellapi.h>

#include <array>
#include <thread>
#include <utility>
#include <vector>

#include "core/platform/command_line.hpp"
#include "core/platform/process.hpp"
#include "core/platform/win32/last_error.hpp"
#include "core/platform/win32/unique_handle.hpp"
#include "core/platform/win32/wide.hpp"

namespace korvalis::platform {
namespace {

using Handle = win32::KernelHandle;

// Starts with room for MAX_PATH characters and asks again with a larger buffer if that is too
// small, so a long system folder is returned whole and never cut.
std::expected<std::wstring, std::error_code> system_folder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length == 0)
      return std::unexpected(win32::last_error());
    // On success the count leaves out the terminating null, so it is strictly below the buffer
    // size: "C:\Windows\System32" gives 19 against 260.
    if (length < buffer.size())
      return std::wstring(buffer.data(), length);
    // Here the count is the size needed, null included, so the next round has enough room.
    buffer.resize(length);
  }
}

// The full path under the system folder: never the search path, where a planted file could win.
std::expected<std::string, std::error_code> system_program_path(SystemProgram program) {
  auto folder = system_folder();
  if (!folder)
    return std::unexpected(folder.error());
  return win32::from_wide(*folder) + '\\' + system_program_name(program);
}

// Owns both handles of a started process. Closing them does not end the process, so a Child may be
// dropped while its program still runs.
struct Child {
  Handle process;
  Handle thread;
};

// Starts `program` with the quoted command line; `startup` says which handles it gets.
std::expected<Child, std::error_code> create_process(const std::string& program,
                                                     std::span<const std::string> arguments,
                                                     const std::optional<std::string>& folder,
                                                     STARTUPINFOEXW& startup, bool inherit,
                                                     DWORD extra_flags) {
  // The program goes first because a child takes the first part of its command line as its own
  // name, not as an argument.
  std::vector<std::string> line_parts{program};
  line_parts.insert(line_parts.end(), arguments.begin(), arguments.end());
  // Not const, unlike its neighbours: CreateProcessW may write into the command line buffer.
  std::wstring command_line = win32::to_wide(build_command_line(line_parts));
  const std::wstring application = win32::to_wide(program);
  const std::wstring wide_folder = folder ? win32::to_wide(*folder) : std::wstring();
  PROCESS_INFORMATION info{};
  // The explicit application path keeps Windows from working out the program from the command
  // line. The null environment gives the child a copy of ours.
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, inherit,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | extra_flags, nullptr,
                      folder ? wide_folder.c_str() : nullptr, &startup.StartupInfo, &info)) {
    return std::unexpected(win32::last_error());
  }
  Child child;
  *child.process.out() = info.hProcess;
  *child.thread.out() = info.hThread;
  return child;
}

// Reads and discards until ReadFile fails or returns no bytes. On a pipe the failure comes once
// every write handle is closed, so our own copies must be closed before this is called.
void drain(HANDLE pipe) {
  std::array<char, 4096> buffer{};
  DWORD read = 0;
  while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) &&
         read > 0) {
  }
}

// The attribute list that hands the child exactly these handles and no other inheritable one.
class InheritedHandles {
 public:
  // The attribute list keeps a pointer to the handle array, not a copy, so it is built on the
  // member handles_ and not on the parameter, which is gone after the constructor.
  explicit InheritedHandles(std::array<HANDLE, 3> handles) : handles_(handles) {
    SIZE_T size = 0;
    // This first call is expected to fail; it only reports how many bytes the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    ready_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
             UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       sizeof(handles_), nullptr, nullptr);
  }
  ~InheritedHandles() {
    if (list_ != nullptr)
      DeleteProcThreadAttributeList(list_);
  }
  // A copy would hold a list that points into the other object's storage, and both destructors
  // would delete it.
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  bool ready() const { return ready_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::array<HANDLE, 3> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ready_ = false;
};

}  // namespace

std::string system_program_name(SystemProgram program) {
  switch (program) {
    case SystemProgram::PowerShell:
      return "WindowsPowerShell\\v1.0\\powershell.exe";
    case SystemProgram::TaskKill:
      return "taskkill.exe";
  }
  return {};
}

// Returns as soon as the process exists. Success says nothing about how the program ends, and its
// handles are closed on return while it runs on.
std::expected<void, std::error_code> start_hidden(
    SystemProgram program, std::span<const std::string> arguments,
    const std::optional<std::string>& working_folder) {
  auto path = system_program_path(program);
  if (!path)
    return std::unexpected(path.error());
  STARTUPINFOEXW startup{};
  // The size of the plain part only, because no extended flag is passed and the attribute list
  // stays unused.
  startup.StartupInfo.cb = sizeof(startup.StartupInfo);
  auto child = create_process(*path, arguments, working_folder, startup, false, 0);
  if (!child)
    return std::unexpected(child.error());
  return {};
}

// Runs the program to its end and returns its exit code. Both output streams are read only to keep
// the child from blocking on a full pipe; their text is dropped.
std::expected<int, std::error_code> run_hidden_and_wait(SystemProgram program,
                                                        std::span<const std::string> arguments) {
  auto path = system_program_path(program);
  if (!path)
    return std::unexpected(path.error());
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write;
  if (!CreatePipe(out_read.out(), out_write.out(), &inheritable, 0) ||
      !CreatePipe(err_read.out(), err_write.out(), &inheritable, 0))
    return std::unexpected(win32::last_error());
  // Our ends stay with us, or the child would hold its own pipes open and never see their end.
  SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
  // Standard input reads from NUL, so a child that asks for input gets end of file at once instead
  // of waiting.
  Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, OPEN_EXISTING, 0, nullptr));
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null as CreateThread does.
  if (null_input.get() == INVALID_HANDLE_VALUE)
    return std::unexpected(win32::last_error());

  InheritedHandles handles({null_input.get(), out_write.get(), err_write.get()});
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup.StartupInfo);
  // Without this flag the three standard handles below are ignored.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  DWORD flags = 0;
  // Size, list and flag change together: Windows reads the attribute list only when
  // EXTENDED_STARTUPINFO_PRESENT is set, and then expects the size of the larger structure.
  if (handles.ready()) {
    startup.StartupInfo.cb = sizeof(startup);
    startup.lpAttributeList = handles.get();
    flags = EXTENDED_STARTUPINFO_PRESENT;
  }
  // Inheritance must be on even with a handle list, since the list only narrows what is inherited.
  auto child = create_process(*path, arguments, std::nullopt, startup, true, flags);
  // The child has its copies now; ours would keep the pipes open after it exits.
  out_write.reset();
  err_write.reset();
  null_input.reset();
  if (!child)
    return std::unexpected(child.error());

  // Both pipes at once, so that a child blocked on a full one can never stall the other.
  std::thread error_reader(drain, err_read.get());
  drain(out_read.get());
  // The join comes before err_read closes its handle, which the thread reads from; destroying a
  // thread that is still joinable would also end our process.
  error_reader.join();
  // The end of both pipes does not prove the exit, as a child can close its output early. Without
  // this wait the exit code could still read as STILL_ACTIVE.
  WaitForSingleObject(child->process.get(), INFINITE);
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(child->process.get(), &exit_code))
    return std::unexpected(win32::last_error());
  // Codes above the int range turn negative: 0xFFFFFFFF becomes -1.
  return static_cast<int>(exit_code);
}

unsigned long current_process_id() {
  return GetCurrentProcessId();
}

std::expected<void, std::error_code> open_with_system(
    const std::string& target, const std::optional<std::string>& working_folder) {
  const std::wstring wide_target = win32::to_wide(target);
  const std::wstring wide_folder =
      working_folder ? win32::to_wide(*working_folder) : std::wstring();
  // ShellExecuteW returns a number dressed as a handle: 2 means the file was not found, while 33
  // or more is success.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide_target.c_str(), nullptr,
                    working_folder ? wide_folder.c_str() : nullptr, SW_SHOWNORMAL));
  // Values up to 32 are errors; the thread's last error holds the system's code.
  if (result <= 32)
    return std::unexpected(win32::last_error());
  return {};
}

}  // namespace korvalis::platform
