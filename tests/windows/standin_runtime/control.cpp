// The control pipe: a test plays the page and the user through it. One JSON request per line,
// one JSON answer per line: {"ok": value} or {"error": text}. Every request runs on the
// environment's thread, where the page's events would arise, but the folder picker's, which is
// played from outside as a user plays it. A linked browser's host sends the same requests.
#include <array>
#include <thread>

#include "core/platform/environment.hpp"
#include "tests/windows/standin_runtime/browser_link.hpp"
#include "tests/windows/standin_runtime/controller.hpp"
#include "tests/windows/standin_runtime/folder_dialog.hpp"
#include "tests/windows/standin_runtime/runtime.hpp"

namespace korvalis::standin {
namespace {

using nlohmann::json;
using Respond = UiThread::Respond;

constexpr auto kRequestTimeout = std::chrono::seconds(30);

json describe_window(HWND parent) {
  HWND top = GetAncestor(parent, GA_ROOT);
  std::array<wchar_t, 256> title{};
  GetWindowTextW(top, title.data(), static_cast<int>(title.size()));
  RECT frame{};
  GetWindowRect(top, &frame);
  RECT client{};
  GetClientRect(top, &client);
  // The colour the window's class paints where nothing else does.
  json brush = nullptr;
  LOGBRUSH logical{};
  const auto handle = reinterpret_cast<HBRUSH>(GetClassLongPtrW(top, GCLP_HBRBACKGROUND));
  if (handle != nullptr && GetObjectW(handle, sizeof(logical), &logical) == sizeof(logical))
    brush = {GetRValue(logical.lbColor), GetGValue(logical.lbColor), GetBValue(logical.lbColor)};
  return {{"handle", reinterpret_cast<std::uintptr_t>(top)},
          {"title", utf8(title.data())},
          {"style", static_cast<std::uint32_t>(GetWindowLongW(top, GWL_STYLE))},
          {"exStyle", static_cast<std::uint32_t>(GetWindowLongW(top, GWL_EXSTYLE))},
          {"frame", {frame.left, frame.top, frame.right, frame.bottom}},
          {"client", {client.right - client.left, client.bottom - client.top}},
          {"visible", IsWindowVisible(top) != FALSE},
          {"iconic", IsIconic(top) != FALSE},
          {"zoomed", IsZoomed(top) != FALSE},
          {"brush", brush}};
}

// Runs on the environment's thread.
void perform(const json& request, const Respond& respond) {
  const std::string op = request.value("op", "");
  Controller* controller = current_controller();
  if (op == "state") {
    json state{{"environment", environment_record()},
               {"wrongThread", wrong_thread_calls()},
               {"backgroundVariable", nullptr}};
    // What the runtime's later processes, and the program's children, would inherit.
    std::array<wchar_t, 64> variable{};
    if (GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", variable.data(),
                                static_cast<DWORD>(variable.size())) != 0)
      state["backgroundVariable"] = utf8(variable.data());
    if (controller != nullptr) {
      state["controller"] = controller->describe();
      state["webView"] = controller->web_view().describe();
      state["window"] = describe_window(controller->parent());
    }
    respond({{"ok", state}});
    return;
  }
  if (controller == nullptr) {
    respond({{"error", "no web view yet"}});
    return;
  }
  WebView& view = controller->web_view();
  const auto ok = [respond](json value) { respond({{"ok", std::move(value)}}); };
  if (op == "messages") {
    ok(view.posted_messages(request.value("from", std::size_t{0})));
  } else if (op == "post") {
    ok(view.post_from_page(request));
  } else if (op == "request") {
    view.request_resource(wide(request.at("uri").get<std::string>()),
                          resource_context(request.value("context", "other")), ok);
  } else if (op == "navigate") {
    view.navigate(wide(request.at("uri").get<std::string>()), request.value("user", true), ok);
  } else if (op == "newWindow") {
    view.request_new_window(wide(request.at("uri").get<std::string>()), request.value("user", true),
                            ok);
  } else if (op == "processFailed") {
    // As the runtime reports it: the event first, then the web view closed with its browser.
    const auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(request.at("kind").get<int>());
    if (!view.fail_process(kind, request.value("exitCode", 0)))
      controller->lose_browser();
    ok(true);
  } else if (op == "key") {
    ok(controller->press_key(request.at("key").get<UINT>(), request.value("control", false),
                             request.value("shift", false), request.value("alt", false)));
  } else if (op == "windowMessage") {
    // What the runtime may send the host window, e.g. a double click on its drag region; posted,
    // so that a modal loop it starts does not hold this request.
    HWND top = GetAncestor(controller->parent(), GA_ROOT);
    ok(PostMessageW(top, request.at("message").get<UINT>(), request.value("wparam", WPARAM{0}),
                    request.value("lparam", LPARAM{0})) != FALSE);
  } else if (op == "showWindow") {
    HWND top = GetAncestor(controller->parent(), GA_ROOT);
    ShowWindow(top, request.at("command").get<int>());
    ok(describe_window(top));
  } else if (op == "resizeWindow") {
    HWND top = GetAncestor(controller->parent(), GA_ROOT);
    SetWindowPos(top, nullptr, 0, 0, request.at("width").get<int>(),
                 request.at("height").get<int>(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ok(describe_window(top));
  } else if (op == "close") {
    // What Alt+F4 and the taskbar's close do: a system command to the top-level window.
    HWND top = GetAncestor(controller->parent(), GA_ROOT);
    ok(PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE);
  } else {
    respond({{"error", "unknown op " + op}});
  }
}

json answer(const std::string& line) {
  const json request = json::parse(line, nullptr, false);
  if (!request.is_object())
    return {{"error", "not a JSON object"}};
  return answer_control(request);
}

bool write_line(HANDLE pipe, const std::string& text) {
  const std::string line = text + "\n";
  DWORD written = 0;
  return WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
}

// Serves one client until it disconnects.
void serve(HANDLE pipe) {
  std::string pending;
  std::array<char, 64 * 1024> buffer{};
  DWORD read = 0;
  while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) &&
         read > 0) {
    pending.append(buffer.data(), read);
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!write_line(pipe, answer(line).dump(-1, ' ', false, json::error_handler_t::replace)))
        return;
    }
  }
}

void serve_forever(std::wstring name) {
  while (true) {
    HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 64 * 1024,
                                   64 * 1024, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
      return;
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
      serve(pipe);
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
  }
}

}  // namespace

json answer_control(const json& request) {
  // The picker runs its own loop on the window's thread: played from here, as a user would.
  if (request.value("op", "") == "folderDialog")
    return drive_folder_dialog(request);
  const auto result = ui_thread().call(
      [request](Respond respond) {
        try {
          perform(request, respond);
        } catch (const std::exception& error) {
          respond({{"error", error.what()}});
        }
      },
      kRequestTimeout);
  if (!result)
    return {{"error", "the window's thread did not answer"}};
  return *result;
}

void start_control_pipe() {
  static bool started = false;
  if (started)
    return;
  const auto name = platform::environment_variable("KORVALIS_STANDIN_PIPE");
  if (!name || name->empty())
    return;
  started = true;
  // Lives as long as the process; the process never waits for it.
  std::thread(serve_forever, wide(*name)).detach();
}

}  // namespace korvalis::standin
