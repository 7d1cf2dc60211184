// The web-view shell as the core sees it: a builder with services, a command handler and a
// setup step, then the run loop. No toolkit type appears here.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_context.hpp"
#include "core/app_handle.hpp"
#include "core/command.hpp"
#include "core/platform/support_log.hpp"
#include "core/settings.hpp"

namespace korvalis::shell {

// The running application as the setup step sees it.
class ShellApp : public AppHandle {
 public:
  // The system's handle of the window with `label`, or an error text.
  virtual std::expected<void*, std::string> native_window(std::string_view label) = 0;
};

// Hands one page call to the core; false when no command has that name.
using CommandHandler = std::function<bool(CommandCall call, AppHandle& app)>;

// Runs once when the window exists; an error ends the process.
using SetupHook = std::function<std::expected<void, std::string>(ShellApp& app)>;

// What the page's bridge tells the page about the platform.
struct BridgePlatform {
  std::string default_install_dir;
  std::string feedback_url;
  std::string support_log = {};  // where the support log is; empty when none is kept
};

struct OpenerOptions {
  // Links to http, https, mailto and tel that would open a new window go to the system.
  bool intercept_links = false;
};

// Whether the system's web view runtime is there to show the page. WebKitGTK is linked in; a
// dev build says it is missing when KORVALIS_NO_WEB_VIEW=1, for tests of the windowless update.
bool web_view_runtime_present();

class ShellBuilder {
 public:
  ShellBuilder();
  ~ShellBuilder();
  ShellBuilder(const ShellBuilder&) = delete;
  ShellBuilder& operator=(const ShellBuilder&) = delete;

  ShellBuilder& with_dialog_service();
  ShellBuilder& with_opener_service(OpenerOptions options);
  ShellBuilder& with_command_handler(CommandHandler handler);
  ShellBuilder& with_setup(SetupHook hook);
  // What the shell finds and meets (the web view's version, its failures, the exit code) goes
  // into `log` too, which must outlive the run.
  ShellBuilder& with_support_log(platform::SupportLog& log);
  // Where a missing web view runtime can be installed from (Windows); `settings` must outlive
  // the run.
  ShellBuilder& with_runtime_installation(const Settings& settings);

  // Builds the application from `context` and runs its loop on the calling thread. When the
  // user or the system closes the window, the shell ends the process there and then with code 0
  // (AppHandle::exit_process), while everything a running task uses is still alive. Returns the
  // shell's error when it cannot run, or 0 when the loop was ended from code (tests).
  std::expected<int, std::string> run(const AppContext& context, const BridgePlatform& platform);

  struct Services;

 private:
  std::unique_ptr<Services> services_;
};

}  // namespace korvalis::shell
