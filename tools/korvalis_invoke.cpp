// korvalis-invoke: runs one command through the application's own dispatcher, without a window,
// and prints each event and the result as one JSON object per line.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/platform/executable.hpp"
#include "core/settings.hpp"

namespace {

using nlohmann::json;

constexpr int kUsageExitCode = 2;

// Events and results share standard output, one line each, in the order they happen.
class ConsoleApp final : public korvalis::AppHandle {
 public:
  void emit(std::string_view event, const json& payload) override {
    print(json{{"event", event}, {"payload", payload}});
  }
  bool minimize_main_window() override { return false; }  // there is no window
  [[noreturn]] void exit_process(int code) override {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  void print(const json& line) {
    std::lock_guard lock(mutex_);
    std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
  }

 private:
  std::mutex mutex_;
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
  const int code = run(korvalis::platform::process_arguments());
  std::fflush(nullptr);
  std::_Exit(code);
}
