// korvalis-invoke: runs one command through the application's own dispatcher, without a window,
// and prints each event and the result as one JSON object per line.
#include <chrono>
#include <condition_variable>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/events.hpp"
#include "core/platform/executable.hpp"
#include "core/platform/process_end.hpp"
#include "core/settings.hpp"

namespace {

using nlohmann::json;

constexpr int kUsageExitCode = 2;

// Events and results share standard output, one line each, in the order they happen.
class ConsoleApp final : public korvalis::AppHandle {
 public:
  ConsoleApp() : flusher_([this] { flush_progress_lines(); }) {}
  ~ConsoleApp() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    flusher_.join();
  }

  void emit(std::string_view event, const json& payload) override {
    write_line(json{{"event", event}, {"payload", payload}},
               event != korvalis::kInstallProgressEvent);
  }
  bool minimize_main_window() override { return false; }  // there is no window
  [[noreturn]] void exit_process(int code) override { korvalis::platform::end_process_now(code); }
  void print(const json& line) { write_line(line, true); }

 private:
  // Progress comes once per received chunk, thousands of times a second, and a write per line
  // would cost the download more than the line is worth: those lines go out with the next
  // other line or after kProgressDelay, whichever is first.
  static constexpr auto kProgressDelay = std::chrono::milliseconds(50);

  void write_line(const json& line, bool at_once) {
    std::lock_guard lock(mutex_);
    std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    if (at_once) {
      std::cout.flush();
      progress_waiting_ = false;
    } else if (!progress_waiting_) {
      progress_waiting_ = true;
      wake_.notify_one();
    }
  }

  void flush_progress_lines() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return progress_waiting_ || stopping_; });
      if (wake_.wait_for(lock, kProgressDelay, [this] { return stopping_; }))
        return;
      if (progress_waiting_) {
        std::cout.flush();
        progress_waiting_ = false;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool progress_waiting_ = false;
  bool stopping_ = false;
  std::thread flusher_;  // last: it starts working at once
};

// Arguments after ARGS_JSON are not read by the tool; they are there for the launch-mode queries,
// which look at this process's own argument list.
int usage() {
  std::cerr << "usage: korvalis-invoke COMMAND [ARGS_JSON [EXTRA_ARGUMENT...]]\n";
  return kUsageExitCode;
}

// The arguments come from the platform, not from main's argv: a narrow argv on Windows is in
// the ANSI code page, which cannot hold every folder name.
int run(const std::vector<std::string>& argv) {
  if (argv.size() < 2)
    return usage();
  json arguments = json::object();
  if (argv.size() >= 3) {
    arguments = json::parse(argv[2], nullptr, false);
    if (arguments.is_discarded() || !arguments.is_object()) {
      std::cerr << "korvalis-invoke: ARGS_JSON must be a JSON object\n";
      return kUsageExitCode;
    }
  }
  const korvalis::Settings settings = korvalis::load_settings();
  korvalis::system::RemovalState removal;
  korvalis::Dispatcher dispatcher(settings, removal, 1);
  ConsoleApp app;
  std::promise<korvalis::CommandResult> result;
  const std::string name = argv[1];
  const bool handled = dispatcher.dispatch(
      {name, arguments, [&result](korvalis::CommandResult reply) { result.set_value(reply); }},
      app);
  const korvalis::CommandResult reply =
      handled ? result.get_future().get()
              : korvalis::CommandResult(std::unexpected(korvalis::unknown_command_error(name)));
  if (reply) {
    app.print(json{{"ok", *reply}});
    return 0;
  }
  app.print(json{{"error", reply.error()}});
  return 1;
}

}  // namespace

int main() {
  // A task may outlive its reply; the process ends without waiting for it.
  korvalis::platform::end_process_now(run(korvalis::platform::process_arguments()));
}
