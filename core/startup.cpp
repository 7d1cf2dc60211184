// Start-up in its fixed order: services, dispatcher, setup step, context thread, run loop.
#include "core/startup.hpp"

#include <cstdio>
#include <memory>
#include <optional>

#include "core/app_context.hpp"
#include "core/dispatcher.hpp"
#include "core/headless_update.hpp"
#include "core/launch_modes.hpp"
#include "core/platform/command_line.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/executable.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/process_end.hpp"
#include "core/platform/start_folder.hpp"
#include "core/platform/support_log.hpp"
#include "core/platform/system_description.hpp"
#include "core/platform/thread.hpp"
#include "core/platform/window_corners.hpp"
#include "core/settings.hpp"
#include "core/shell/shell.hpp"
#include "korvalis/build_settings.hpp"

namespace korvalis {
namespace {

constexpr int kFatalExitCode = 101;
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

int fatal(platform::SupportLog& log, const std::string& message) {
  // stdio, not <iostream>: the streams and their locales would add about 0.75 MB to the
  // statically linked Windows executable.
  std::fputs((message + "\n").c_str(), stderr);
  log.write(message);
  log.write("exit code " + std::to_string(kFatalExitCode));
  return kFatalExitCode;
}

// The log the command line asks for; when it cannot be made the installer goes on without one,
// which it says on stderr.
std::unique_ptr<platform::SupportLog> requested_log() {
  const auto requested = support_log_switch(platform::process_arguments());
  if (!requested)
    return nullptr;
  auto opened = platform::open_support_log(requested->file);
  if (!opened) {
    std::fputs(("cannot write the support log: " + opened.error() + "\n").c_str(), stderr);
    return nullptr;
  }
  return std::move(*opened);
}

std::string mode_name() {
  if (is_uninstaller())
    return "uninstaller";
  return is_silent_update() ? "silent update into " + silent_update_folder() : "installer";
}

void write_log_header(platform::SupportLog& log) {
  log.write("KORVALIS installer " + std::string(build::kVersion) + " on " +
            platform::system_description());
  log.write("command line: " + platform::build_command_line(platform::process_arguments()));
  log.write("mode: " + mode_name() + "; folder of the installer: " + get_current_dir());
  log.write("log: " + log.location());
}

// Round corners on window "main"; no window, nothing to do; no handle, fatal.
std::expected<void, std::string> round_main_window_corners(shell::ShellApp& app) {
  auto window = app.native_window("main");
  if (!window)
    return std::unexpected(window.error());
  platform::request_rounded_corners(*window);
  return {};
}

}  // namespace

int run_application() {
  // Kept to the end: the process ends inside this call, or just after a fatal code returns.
  const std::unique_ptr<platform::SupportLog> opened_log = requested_log();
  platform::SupportLog no_log;
  platform::SupportLog& log = opened_log ? *opened_log : no_log;
  write_log_header(log);

  const Settings settings = load_settings();
  // Updates from the launcher must not depend on the web view: without one the silent update
  // runs without a window.
  if (is_silent_update() && !is_uninstaller() && !shell::web_view_runtime_present()) {
    const int code = run_headless_update(settings, log);
    log.write("exit code " + std::to_string(code));
    platform::end_process_now(code);
  }

  shell::ShellBuilder builder;
  builder.with_dialog_service();
  builder.with_opener_service({.intercept_links = true});
  builder.with_support_log(log);
  builder.with_runtime_installation(settings);

  system::RemovalState removal;
  Dispatcher dispatcher(settings, removal, log);
  builder.with_command_handler([&dispatcher](CommandCall call, AppHandle& app) {
    return dispatcher.dispatch(std::move(call), app);
  });
  builder.with_setup(round_main_window_corners);

  // The context is built on a thread with a large stack, never on the main thread.
  std::optional<std::expected<AppContext, std::string>> context;
  const auto started = platform::run_on_thread_with_stack(
      kContextStackSize, "generated-context", [&context] { context = build_app_context(); });
  if (!started) {
    return fatal(
        log, "unable to create thread with 8MiB stack: " + platform::error_text(started.error()));
  }
  if (!context || !*context) {
    return fatal(log, "the generated application context failed during its creation: " +
                          (context ? context->error() : std::string("no result")));
  }

  // The uninstaller removes the folder it was started from, which no process it starts (the web
  // view's among them) may hold as its current folder; where it cannot move, it runs as before.
  if (is_uninstaller())
    (void)platform::leave_start_folder();

  const auto finished =
      builder.run(**context, {.default_install_dir = platform::default_install_dir(),
                              .feedback_url = settings.feedback_url,
                              .support_log = log.location()});
  if (!finished)
    return fatal(log, "error while running the application: " + finished.error());
  log.write("exit code " + std::to_string(*finished));
  // A task may still be running: returning would destroy the dispatcher, whose pool would wait
  // for that task while it emits into a shell that is gone.
  platform::end_process_now(*finished);
}

}  // namespace korvalis
