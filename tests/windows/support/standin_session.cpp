// Programs on the stand-in runtime: started with the browser folder and the pipe's name in their
// environment, driven one JSON line at a time.
#include "tests/windows/support/standin_session.hpp"

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "cmake/build_paths.hpp"
#include "core/platform/command_line.hpp"
#include "core/platform/win32/wide.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis::testing {

using nlohmann::json;
using platform::win32::from_wide;
using platform::win32::to_wide;

std::filesystem::path standin_runtime_folder() {
  return build_output(build_paths::kStandinRuntimeFolder);
}

// The process id separates test programs running at once, the counter the sessions within one: the
// second name made in process 1234 ends in 1234-2.
std::wstring StandInSession::unique_pipe_name() {
  static int counter = 0;
  return L"\\\\.\\pipe\\korvalis-standin-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++counter);
}

StandInSession::StandInSession(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments, const Options& options)
    : pipe_name_(unique_pipe_name()) {
  // A child gets its copy of the environment when it is created, so the three variables must be
  // set before start_process and stay in scope until it returns.
  ScopedVariable runtime(
      "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
      from_wide(options.runtime_folder.value_or(standin_runtime_folder()).native()));
  ScopedVariable pipe("KORVALIS_STANDIN_PIPE", from_wide(pipe_name_));
  ScopedVariable switches("KORVALIS_STANDIN_SWITCHES", options.switches.dump());
  // The program's own path goes first because a command line starts with it; the arguments follow.
  std::vector<std::string> parts{from_wide(program.native())};
  parts.insert(parts.end(), arguments.begin(), arguments.end());
  std::wstring command_line = to_wide(platform::build_command_line(parts));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (!options.error_file.empty()) {
    // Only the error file: the test's own streams, inherited, would outlive it in any process
    // the program starts and keep the test runner waiting.
    for (DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
      SetHandleInformation(GetStdHandle(stream), HANDLE_FLAG_INHERIT, 0);
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Sharing for reading lets the test open the file while the program still holds it.
    error_ = CreateFileW(options.error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = error_;
  }
  // Handles are inherited only when the error file was opened; otherwise the program gets none of
  // the test's.
  if (!start_process(program, command_line, error_ != INVALID_HANDLE_VALUE, startup, process_)) {
    ADD_FAILURE() << "cannot start " << program.string() << ": " << GetLastError();
    return;
  }
  // Without the connection pipe_ stays invalid, so such a session is good for wait_for_exit and
  // wait_for_window, but not for requests.
  if (!options.wait_for_page)
    return;
  if (!connect(std::chrono::seconds(60))) {
    ADD_FAILURE() << "the stand-in runtime never opened its pipe";
    return;
  }
  wait_for_start_page();
}

// process_ stays empty here, and the other methods rely on that: running() is true, wait_for_exit
// gives nothing and the destructor ends no process.
StandInSession::StandInSession(InProcess, const std::wstring& pipe_name) : pipe_name_(pipe_name) {
  if (!connect(std::chrono::seconds(60))) {
    ADD_FAILURE() << "the stand-in runtime never opened its pipe";
    return;
  }
  wait_for_start_page();
}

void StandInSession::wait_for_start_page() {
  // The shell navigates to its start page once the web view exists; wait for that request.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const json now = state();
    // A failed request gives null, for which contains() is false, so the loop goes on until the
    // deadline.
    if (now.contains("webView") && !now["webView"]["navigations"].empty())
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "the shell never navigated to its start page";
}

StandInSession::~StandInSession() {
  if (pipe_ != INVALID_HANDLE_VALUE)
    CloseHandle(pipe_);
  if (error_ != INVALID_HANDLE_VALUE)
    CloseHandle(error_);
  if (process_.hProcess != nullptr) {
    // Checked inside the handle test, because running() is also true when there is no process at
    // all.
    if (running())
      TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
}

bool StandInSession::running() const {
  // A wait of zero only polls, and a timeout means the process is still alive. No handle counts as
  // running, so the loops of an in-process session are not cut short.
  return process_.hProcess == nullptr || WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

HWND StandInSession::wait_for_window(const wchar_t* window_class,
                                     std::chrono::milliseconds timeout) const {
  struct Search {
    DWORD process_id;
    const wchar_t* window_class;
    HWND found = nullptr;
  } search{process_.dwProcessId, window_class};
  // Captures nothing, as only such a lambda converts to the plain function pointer EnumWindows
  // takes; the search travels in the LPARAM instead.
  const auto visit = [](HWND window, LPARAM data) -> BOOL {
    auto& search = *reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    std::array<wchar_t, 64> name{};
    GetClassNameW(window, name.data(), static_cast<int>(name.size()));
    if (owner == search.process_id && IsWindowVisible(window) &&
        std::wstring_view(name.data()) == search.window_class) {
      search.found = window;
      return FALSE;
    }
    return TRUE;
  };
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && process_.hProcess != nullptr) {
    EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
    // Looking comes before waiting, so a window already there is returned without delay. The wait
    // is the 100 ms pause and notices the program's end.
    if (search.found != nullptr || WaitForSingleObject(process_.hProcess, 100) == WAIT_OBJECT_0)
      break;
  }
  return search.found;
}

bool StandInSession::connect(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && running()) {
    pipe_ = CreateFileW(pipe_name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        0, nullptr);
    if (pipe_ != INVALID_HANDLE_VALUE)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Strictly one answer for each request: anything read after the first newline is dropped, so
// requests must not overlap.
json StandInSession::request(const json& request) {
  if (pipe_ == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "no pipe to the stand-in for " << request.dump();
    return nullptr;
  }
  if (!send(request)) {
    ADD_FAILURE() << "the stand-in's pipe closed before " << request.dump();
    return nullptr;
  }
  std::string answer;
  std::array<char, 64 * 1024> buffer{};
  DWORD read = 0;
  // A read may bring only part of a line, so pieces are gathered until a newline arrives, however
  // long the answer is.
  while (answer.find('\n') == std::string::npos) {
    if (!ReadFile(pipe_, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) ||
        read == 0) {
      ADD_FAILURE() << "the stand-in's pipe closed during " << request.dump();
      return nullptr;
    }
    answer.append(buffer.data(), read);
  }
  // With exceptions off, bad JSON gives a discarded value, which is no object and so ends in the
  // failure below, like an answer without "ok".
  const json parsed = json::parse(answer.substr(0, answer.find('\n')), nullptr, false);
  if (!parsed.is_object() || !parsed.contains("ok")) {
    ADD_FAILURE() << request.dump() << " -> " << answer;
    return nullptr;
  }
  return parsed["ok"];
}

std::vector<json> StandInSession::page_messages() {
  std::vector<json> messages;
  const json posted = request({{"op", "messages"}});
  if (!posted.is_array())
    return messages;
  for (const json& message : posted) {
    // A string message reaches the page as text that its bridge parses; a JSON one as a value.
    const std::string text = message["text"].get<std::string>();
    // Text that is not JSON becomes a discarded value and not an exception; reply() and events()
    // pass over it, as it is no object.
    messages.push_back(message["kind"] == "json" ? json::parse(text)
                                                 : json::parse(text, nullptr, false));
  }
  return messages;
}

bool StandInSession::send(const json& request) {
  // dump() escapes newlines inside strings, so the one added here is the only one and marks the
  // end of the request.
  const std::string line = request.dump() + "\n";
  DWORD written = 0;
  return pipe_ != INVALID_HANDLE_VALUE &&
         WriteFile(pipe_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
}

json StandInSession::call_message(const std::string& command, const json& args) {
  // Ids rise from 1 within a session, which leaves 0 free to mean no id in reply().
  return {{"id", next_call_++}, {"kind", "invoke"}, {"command", command}, {"args", args}};
}

void StandInSession::call_ending_process(const std::string& command) {
  // Sends without reading an answer, since waiting for one could fail when the process ends. An
  // answer that does come stays in the pipe, so this belongs at the end of a session.
  EXPECT_TRUE(send({{"op", "post"}, {"string", call_message(command, json::object()).dump()}}));
}

void StandInSession::close_window() {
  EXPECT_TRUE(send({{"op", "close"}}));
}

int StandInSession::call(const std::string& command, const json& args) {
  const json call = call_message(command, args);
  const int id = call["id"];
  // The call is dumped to text and put in the request as a string, so it is JSON within JSON.
  const json delivered = request({{"op", "post"}, {"string", call.dump()}});
  if (!delivered.is_object() || !delivered.value("delivered", false))
    ADD_FAILURE() << "the page could not post " << call.dump();
  // The id is returned even after a failed post; the test is already marked as failed by then.
  return id;
}

json StandInSession::reply(int id, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Searches the whole history each time, so replies can be fetched in any order: that of call 2
    // before that of call 1.
    for (const json& message : page_messages()) {
      if (message.is_object() && message.value("id", 0) == id)
        return message;
    }
    // Tested after a look at the messages, so even a timeout of zero looks once.
    if (std::chrono::steady_clock::now() >= deadline || !running())
      return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

json StandInSession::invoke(const std::string& command, const json& args,
                            std::chrono::milliseconds timeout) {
  return reply(call(command, args), timeout);
}

std::vector<json> StandInSession::events() {
  std::vector<json> events;
  for (const json& message : page_messages()) {
    if (message.is_object() && message.contains("events")) {
      // One message can carry several events, so they are flattened: batches of two and one give
      // three entries. Each call starts again from the first message.
      for (const json& event : message["events"])
        events.push_back(event);
    }
  }
  return events;
}

std::optional<int> StandInSession::wait_for_exit(std::chrono::milliseconds timeout) {
  // Gives nothing both for a timeout and for a session without a process, so an exit code of 0
  // cannot be confused with either.
  if (process_.hProcess == nullptr ||
      WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  return static_cast<int>(code);
}

}  // namespace korvalis::testing
