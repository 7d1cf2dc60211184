// A program under test running on the stand-in WebView2 runtime, and the pipe through which the
// test plays its page (bridge calls as the injected script sends them) and its user (a system
// close), and reads what the shell did.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace korvalis::testing {

// The browser folder holding the stand-in runtime, as the loader expects one.
std::filesystem::path standin_runtime_folder();

// How a session starts its program.
struct StandInOptions {
  // How the stand-in behaves (KORVALIS_STANDIN_SWITCHES): interfaces left out, failures.
  nlohmann::json switches = nlohmann::json::object();
  // Another browser folder in place of the stand-in's.
  std::optional<std::filesystem::path> runtime_folder;
  // Where the program's standard error goes; nowhere when empty.
  std::filesystem::path error_file;
  // Whether to connect and wait for the start page (not for a start that is to fail).
  bool wait_for_page = true;
};

class StandInSession {
 public:
  using Options = StandInOptions;

  // Starts `program` with `arguments` on the stand-in runtime and waits until its start page
  // has been requested through the shell.
  StandInSession(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const Options& options = {});
  // The stand-in loaded into this very process, under the pipe name that `pipe_variable` set.
  struct InProcess {};
  StandInSession(InProcess, const std::wstring& pipe_name);
  ~StandInSession();

  // A fresh pipe name for KORVALIS_STANDIN_PIPE.
  static std::wstring unique_pipe_name();
  StandInSession(const StandInSession&) = delete;
  StandInSession& operator=(const StandInSession&) = delete;

  // One request to the stand-in; its "ok" value, or a test failure and null.
  nlohmann::json request(const nlohmann::json& request);
  nlohmann::json state() { return request({{"op", "state"}}); }

  // A bridge call as the page makes it; the shell's whole reply ({"ok": ...} or {"error": ...}),
  // or null when none came within `timeout`.
  nlohmann::json invoke(const std::string& command,
                        const nlohmann::json& args = nlohmann::json::object(),
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The same in two steps: the call's id, then its reply.
  int call(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
  nlohmann::json reply(int id, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // A call after which the process may end before the stand-in can answer the post.
  void call_ending_process(const std::string& command);
  // The system's close of the top-level window (Alt+F4, the taskbar); the process may end
  // before the stand-in can answer.
  void close_window();
  // Every message the shell posted to the page so far, parsed as the page parses it.
  std::vector<nlohmann::json> page_messages();
  // The events the page has received so far, in order: [name, payload] pairs.
  std::vector<nlohmann::json> events();

  // The process's exit code once it ends within `timeout`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  bool running() const;
  // The program's visible top-level window of `window_class` ("#32770": a message box), waited
  // for while the program runs.
  HWND wait_for_window(const wchar_t* window_class, std::chrono::milliseconds timeout) const;

 private:
  bool connect(std::chrono::milliseconds timeout);
  bool send(const nlohmann::json& request);
  nlohmann::json call_message(const std::string& command, const nlohmann::json& args);
  void wait_for_start_page();

  PROCESS_INFORMATION process_{};
  HANDLE error_ = INVALID_HANDLE_VALUE;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  std::wstring pipe_name_;
  int next_call_ = 1;
};

}  // namespace korvalis::testing
