// Start-up in its fixed order: services, dispatcher, setup step, context thread, run loop.
#include "core/startup.hpp"

#include <cstdio>
#include <optional>

#include "core/app_context.hpp"
#include "core/dispatcher.hpp"
#include "core/launch_modes.hpp"
#include "core/platform/error_text.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/process_end.hpp"
#include "core/platform/start_folder.hpp"
#include "core/platform/thread.hpp"
#include "core/platform/window_corners.hpp"
#include "core/settings.hpp"
#include "core/shell/shell.hpp"

namespace korvalis {
namespace {

constexpr int kFatalExitCode = 101;
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

int fatal(const std::string& message) {
  // stdio, not <iostream>: the streams and their locales would add about 0.75 MB to the
  // statically linked Windows executable.
  std::fputs((message + "\n").c_str(), stderr);
  return kFatalExitCode;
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
  shell::ShellBuilder builder;
  builder.with_dialog_service();
  builder.with_opener_service({.intercept_links = true});

  const Settings settings = load_settings();
  system::RemovalState removal;
  Dispatcher dispatcher(settings, removal);
  builder.with_command_handler([&dispatcher](CommandCall call, AppHandle& app) {
    return dispatcher.dispatch(std::move(call), app);
  });
  builder.with_setup(round_main_window_corners);

  // The context is built on a thread with a large stack, never on the main thread.
  std::optional<std::expected<AppContext, std::string>> context;
  const auto started = platform::run_on_thread_with_stack(
      kContextStackSize, "generated-context", [&context] { context = build_app_context(); });
  if (!started) {
    return fatal("unable to create thread with 8MiB stack: " +
                 platform::error_text(started.error()));
  }
  if (!context || !*context) {
    return fatal("the generated application context failed during its creation: " +
                 (context ? context->error() : std::string("no result")));
  }

  // The uninstaller removes the folder it was started from, which no process it starts (the web
  // view's among them) may hold as its current folder; where it cannot move, it runs as before.
  if (is_uninstaller())
    (void)platform::leave_start_folder();

  const auto finished =
      builder.run(**context, {.default_install_dir = platform::default_install_dir(),
                              .feedback_url = settings.feedback_url});
  if (!finished)
    return fatal("error while running the application: " + finished.error());
  // A task may still be running: returning would destroy the dispatcher, whose pool would wait
  // for that task while it emits into a shell that is gone.
  platform::end_process_now(*finished);
}

}  // namespace korvalis
