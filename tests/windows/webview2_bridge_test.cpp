// The WebView2 shell's bridge in this process, on the stand-in runtime, with the test's own
// commands: replies and errors as data, and a burst of events from a worker, in order.
#include <gtest/gtest.h>

#include <thread>

#include "core/platform/win32/wide.hpp"
#include "core/shell/shell.hpp"
#include "tests/windows/support/standin_session.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis::shell {
namespace {

using nlohmann::json;
using testing::ScopedVariable;
using testing::StandInSession;

const std::string kHostile =
    "\"); window.__hijacked = true; (\"\u2028</script><script>window.__hijacked=1</script>";

// The test's own commands: echo, fail, and a burst of events from a worker.
bool handle(CommandCall call, AppHandle& app) {
  if (call.name == "echo") {
    call.reply(call.arguments.at("value"));
  } else if (call.name == "fail") {
    call.reply(std::unexpected("Ошибка установки: " + kHostile));
  } else if (call.name == "burst") {
    std::thread([call = std::move(call), &app] {
      const int count = call.arguments.at("count");
      for (int i = 0; i < count; ++i) {
        app.emit("install_progress", i);
        if (i == count / 2)
          app.emit("install_status", kHostile);
      }
      app.emit("install_status", "last");
      call.reply(nullptr);
    }).detach();
  } else {
    return false;
  }
  return true;
}

// Runs the shell's loop on a thread of its own, as the product runs it on its main thread.
class ShellThread {
 public:
  explicit ShellThread(const AppContext& context) {
    thread_ = std::thread([this, &context] {
      loop_thread_ = GetCurrentThreadId();
      ShellBuilder builder;
      builder.with_dialog_service().with_opener_service({.intercept_links = true});
      builder.with_command_handler(handle);
      const auto ran = builder.run(context, {"C:\\Games\\KORVALIS", "https://x.test/api"});
      if (!ran)
        error_ = ran.error();
    });
  }
  // The loop ends when its thread's queue says quit.
  ~ShellThread() {
    while (loop_thread_ == 0 || !PostThreadMessageW(loop_thread_, WM_QUIT, 0, 0))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    thread_.join();
  }
  const std::string& error() const { return error_; }

 private:
  std::atomic<DWORD> loop_thread_{0};
  std::string error_;
  std::thread thread_;
};

TEST(WebView2Bridge, RepliesErrorsAndEventsReachThePageAsData) {
  auto context = build_app_context();
  ASSERT_TRUE(context) << context.error();
  const std::wstring pipe = StandInSession::unique_pipe_name();
  ScopedVariable runtime("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                         platform::win32::from_wide(testing::standin_runtime_folder().native()));
  ScopedVariable pipe_name("KORVALIS_STANDIN_PIPE", platform::win32::from_wide(pipe));
  ShellThread shell(*context);
  StandInSession session(StandInSession::InProcess{}, pipe);

  EXPECT_EQ(session.invoke("echo", {{"value", kHostile}})["ok"], kHostile);
  EXPECT_EQ(session.invoke("fail")["error"], "Ошибка установки: " + kHostile);
  EXPECT_EQ(session.invoke("Echo")["error"], "command Echo not found");

  const int burst = session.call("burst", {{"count", 5000}});
  const json done = session.reply(burst);
  ASSERT_EQ(done, (json{{"id", burst}, {"ok", nullptr}}));

  // Every event arrived before the reply that followed them, in the order emitted, batched.
  int next_progress = 0;
  std::vector<json> statuses;
  std::size_t batches = 0;
  bool reply_seen = false;
  for (const json& message : session.page_messages()) {
    if (message.value("id", 0) == burst)
      reply_seen = true;
    if (!message.contains("events"))
      continue;
    EXPECT_FALSE(reply_seen) << "events after the reply";
    ++batches;
    for (const json& event : message["events"]) {
      if (event[0] == "install_progress") {
        EXPECT_EQ(event[1], next_progress);
        ++next_progress;
      } else {
        statuses.push_back(event[1]);
      }
    }
  }
  EXPECT_EQ(next_progress, 5000);
  EXPECT_EQ(statuses, (std::vector<json>{kHostile, "last"}));
  EXPECT_LT(batches, 5000u) << "one message per event: nothing was batched";

  const json state = session.state();
  for (const json& script : state["webView"]["executedScripts"])
    EXPECT_EQ(script.get<std::string>().find("__hijacked"), std::string::npos) << script;
  EXPECT_EQ(state["wrongThread"], json::array());
  EXPECT_TRUE(shell.error().empty()) << shell.error();
}

}  // namespace
}  // namespace korvalis::shell
