// The command table and the dispatcher: exact names, argument decoding, inline and task replies.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>

#include "core/dispatcher.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis {
namespace {

using nlohmann::json;

// Takes the place of the shell in these tests. Commands that run as tasks may emit from a worker
// thread while the test reads the count, so both methods take the same mutex.
class RecordingApp final : public AppHandle {
 public:
  void emit(std::string_view event, const json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  bool minimize_main_window() override { return false; }
  // The function may not return, so it aborts: a command that reached it would end the whole test
  // program.
  [[noreturn]] void exit_process(int) override { std::abort(); }
  std::size_t event_count() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, json>> events_;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // Dispatches one call and waits for its reply; nullopt when the name was not handled.
  std::optional<CommandResult> call(const std::string& name, json arguments = json::object()) {
    // The callback holds its own share of the promise, which therefore stays valid for as long as
    // the dispatcher keeps the callback.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto reply = promise->get_future();
    const bool handled =
        dispatcher_.dispatch({name, std::move(arguments),
                              [promise](CommandResult result) { promise->set_value(result); }},
                             app_);
    // An unhandled name gets no wait, since no reply would come to end it.
    if (!handled)
      return std::nullopt;
    // A timeout is recorded as a failure but does not leave the function; get() then goes on
    // waiting for the reply.
    EXPECT_EQ(reply.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return reply.get();
  }

  static Settings unreachable_servers() {
    Settings settings;
    settings.server_base_url = "https://127.0.0.1:9";
    settings.feedback_url = "https://127.0.0.1:9/api/launcher/auth/feedback";
    return settings;
  }

  Settings settings_ = unreachable_servers();
  system::RemovalState removal_;
  RecordingApp app_;
  Dispatcher dispatcher_{settings_, removal_, 2};
};

// Comparing sets makes the order of the table irrelevant, while a missing name, an extra one or a
// changed thread choice breaks equality.
TEST_F(DispatcherTest, TableHoldsExactlyTheElevenCommands) {
  std::set<std::pair<std::string, RunsOn>> table;
  for (const CommandEntry& entry : command_table())
    table.insert({std::string(entry.name), entry.runs_on});
  const std::set<std::pair<std::string, RunsOn>> expected{
      {"is_uninstaller", RunsOn::Inline},   {"is_silent_update", RunsOn::Inline},
      {"get_current_dir", RunsOn::Inline},  {"get_install_dir_from_args", RunsOn::Inline},
      {"minimize_app", RunsOn::Inline},     {"close_app", RunsOn::Inline},
      {"launch_app", RunsOn::Inline},       {"create_shortcut", RunsOn::Inline},
      {"start_installation", RunsOn::Task}, {"uninstall", RunsOn::Task},
      {"check_installed", RunsOn::Task}};
  EXPECT_EQ(table, expected);
}

TEST_F(DispatcherTest, NamesMatchByteForByte) {
  // The explicit length 10 keeps the NUL after the nine letters; without it the string would end
  // there and be the valid name "uninstall".
  for (const std::string& name : std::vector<std::string>{
           "Is_uninstaller", "IS_UNINSTALLER", "is_uninstaller ", " is_uninstaller", "",
           "isUninstaller", "close_app\n", std::string("uninstall\0", 10)}) {
    EXPECT_FALSE(call(name).has_value()) << name;
  }
  EXPECT_EQ(unknown_command_error("nope"), "command nope not found");
  // The control case: the exact spelling is handled, so the refusals above come from the names.
  EXPECT_TRUE(call("is_uninstaller").has_value());
}

TEST_F(DispatcherTest, BadTargetPathIsAnErrorNamingCommandAndKeyAndRunsNothing) {
  testing::TempFolder temp;
  // The last row holds a usable path under a misspelt key. A command that accepted it would work
  // in temp, which the emptiness check at the end would reveal.
  const std::vector<json> bad_arguments{
      json::object(), json{{"targetPath", 42}}, json{{"targetPath", nullptr}},
      json{{"targetPath", json::object()}}, json{{"target_path", temp.path().string()}}};
  for (const std::string name :
       {"launch_app", "create_shortcut", "start_installation", "uninstall", "check_installed"}) {
    for (const json& arguments : bad_arguments) {
      const auto reply = call(name, arguments);
      // A known name with bad arguments still counts as handled: the problem comes back as an
      // error reply, not as nullopt.
      ASSERT_TRUE(reply.has_value()) << name;
      ASSERT_FALSE(reply->has_value()) << name << " " << arguments;
      EXPECT_NE(reply->error().find(name), std::string::npos) << reply->error();
      EXPECT_NE(reply->error().find("targetPath"), std::string::npos) << reply->error();
    }
  }
  // Each call above has waited for its reply, so nothing is still running when the events and the
  // folder are checked.
  EXPECT_EQ(app_.event_count(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST_F(DispatcherTest, ExtraKeysAreIgnoredAndTasksReplyFromAWorker) {
  testing::TempFolder temp;
  const auto reply =
      call("check_installed", {{"targetPath", temp.path().string()}, {"extra", {1, 2}}});
  // Two layers to check: the optional says the name was handled, the result inside says the
  // command succeeded. The double dereference below removes both.
  ASSERT_TRUE(reply && reply->has_value());
  EXPECT_EQ(**reply, json(false));
  // RecordingApp answers false to the minimize request, and the reply is null all the same.
  EXPECT_EQ(call("minimize_app", {{"ignored", true}}), CommandResult(json(nullptr)));
  EXPECT_EQ(call("get_install_dir_from_args"), CommandResult(json(nullptr)));
}

}  // namespace
}  // namespace korvalis
