// The installer's WebView2 shell, whole, in the real executable on the stand-in runtime: the
// test plays the page through the bridge and the user through system commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/platform/environment.hpp"
#include "core/platform/win32/wide.hpp"
#include "korvalis/build_settings.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/windows/support/standin_session.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis {
namespace {

using nlohmann::json;
using testing::installer_program;
using testing::read_records;
using testing::ScopedVariable;
using testing::StandInSession;
using testing::TempFolder;
namespace fs = std::filesystem;

constexpr const char* kOrigin = "https://korvalis.invalid";

std::string utf8(const fs::path& path) {
  return platform::win32::from_wide(path.native());
}

// What the page would receive for `path` of its own origin.
json page_file(StandInSession& session, const std::string& path, const char* context) {
  return session.request({{"op", "request"}, {"uri", kOrigin + path}, {"context", context}});
}

std::string header(const json& response, const std::string& name) {
  for (const json& pair : response["headers"]) {
    if (_stricmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0)
      return pair[1];
  }
  return "";
}

std::string body(const json& response) {
  const std::string hex = response["body_hex"];
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// No call reached the web view from a thread other than the window's.
void expect_only_window_thread_calls(StandInSession& session) {
  EXPECT_EQ(session.state()["wrongThread"], json::array());
}

TEST(WebView2Shell, WebViewIsSetUpBeforeItsStartPage) {
  StandInSession session(installer_program(), {});
  const json state = session.state();
  const json& view = state["webView"];

  // The user data folder must survive the removal, which empties the installer's folder.
  const std::string data_folder = state["environment"]["userDataFolder"];
  const std::string program_folder = utf8(installer_program().parent_path());
  EXPECT_NE(data_folder.rfind(program_folder, 0), 0u) << data_folder;
  EXPECT_TRUE(state["environment"]["userDataFolderMade"].get<bool>()) << data_folder;

  const json& settings = view["settings"];
  EXPECT_FALSE(settings["AreDefaultContextMenusEnabled"].get<bool>());
  EXPECT_FALSE(settings["IsStatusBarEnabled"].get<bool>());
  EXPECT_FALSE(settings["IsZoomControlEnabled"].get<bool>());
  EXPECT_FALSE(settings["AreBrowserAcceleratorKeysEnabled"].get<bool>());
  EXPECT_TRUE(settings["IsNonClientRegionSupportEnabled"].get<bool>());
  EXPECT_TRUE(settings["IsWebMessageEnabled"].get<bool>());
  EXPECT_EQ(settings["AreDevToolsEnabled"].get<bool>(), build::kDevOverrides);
  EXPECT_EQ(state["controller"]["background"][0], 0) << "the default background is not transparent";
  EXPECT_TRUE(state["controller"]["visible"].get<bool>());

  // The bridge is injected before the start page's own scripts.
  ASSERT_EQ(view["documentScripts"].size(), 1u);
  EXPECT_TRUE(view["documentScripts"][0]["beforeNavigation"].get<bool>());
  EXPECT_NE(view["documentScripts"][0]["source"].get<std::string>().find("__KORVALIS__"),
            std::string::npos);

  const json& start = view["navigations"][0];
  EXPECT_EQ(start["uri"], std::string(kOrigin) + "/index.html");
  EXPECT_FALSE(start["cancelled"].get<bool>());
  EXPECT_EQ(start["document"]["response"]["status"], 200);
  expect_only_window_thread_calls(session);
}

TEST(WebView2Shell, PageFilesComeWithTheirContentTypesAndUnknownPathsWith404) {
  StandInSession session(installer_program(), {});
  const json index = page_file(session, "/index.html", "document");
  ASSERT_TRUE(index["intercepted"].get<bool>());
  EXPECT_EQ(index["response"]["status"], 200);
  EXPECT_EQ(header(index["response"], "Content-Type").rfind("text/html", 0), 0u);
  const std::string document = body(index["response"]);
  EXPECT_NE(document.find("<title>KORVALIS</title>"), std::string::npos);

  // The page's own script and stylesheet, under whatever names the document gives them.
  const auto referenced = [&](const std::string& marker) {
    const std::size_t start = document.find(marker + "\"assets/");
    if (start == std::string::npos)
      return std::string();
    const std::size_t from = start + marker.size() + 1;
    return "/" + document.substr(from, document.find('"', from) - from);
  };
  struct Case {
    std::string path;
    const char* context;
    int status;
    std::string type;
  };
  const std::vector<Case> cases{
      {referenced("<script type=\"module\" src="), "script", 200, "text/javascript"},
      {referenced("rel=\"stylesheet\" href="), "stylesheet", 200, "text/css"},
      {"/logo.png", "image", 200, "image/png"},
      {"/missing.js", "script", 404, ""},
      {"/index.htm", "document", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_FALSE(c.path.empty()) << "the document references no such file";
    const json file = page_file(session, c.path, c.context);
    ASSERT_TRUE(file["intercepted"].get<bool>());
    EXPECT_EQ(file["response"]["status"], c.status);
    if (c.status == 200) {
      EXPECT_EQ(header(file["response"], "Content-Type").rfind(c.type, 0), 0u)
          << header(file["response"], "Content-Type");
      EXPECT_FALSE(body(file["response"]).empty());
    }
  }
  EXPECT_EQ(body(page_file(session, "/logo.png", "image")["response"]).substr(0, 8),
            "\x89PNG\r\n\x1a\n");
  expect_only_window_thread_calls(session);
}

// Text that would run if the shell built script from data.
const std::string kHostile =
    "\"); window.__hijacked = true; (\"\u2028</script><script>window.__hijacked=1</script>";

void expect_no_script_from_data(StandInSession& session) {
  for (const json& script : session.state()["webView"]["executedScripts"])
    EXPECT_EQ(script.get<std::string>().find("__hijacked"), std::string::npos) << script;
}

bool window_minimised(StandInSession& session) {
  return session.state()["window"]["iconic"].get<bool>();
}

TEST(WebView2Shell, EveryInlineCommandAnswersThroughTheBridge) {
  TempFolder temp;
  const fs::path installed = temp.path() / platform::win32::to_wide("Игры KORVALIS");
  fs::create_directories(installed / "resources");
  fs::copy_file(testing::recorder_program(), installed / "korvalis_launcher.exe");
  const fs::path log = temp / "records.jsonl";
  ScopedVariable record_file("KORVALIS_RECORD_FILE", utf8(log));
  StandInSession session(installer_program(), {"--install-dir", kHostile});

  const std::string folder = utf8(installed);
  const std::string missing_key =
      "invalid argument targetPath for command launch_app: missing required key targetPath";
  struct Case {
    std::string command;
    json args;
    json reply;
  };
  const std::vector<Case> cases{
      {"is_uninstaller", json::object(), {{"ok", false}}},
      {"is_silent_update", json::object(), {{"ok", false}}},
      {"get_current_dir", json::object(), {{"ok", utf8(installer_program().parent_path())}}},
      {"get_install_dir_from_args", json::object(), {{"ok", kHostile}}},
      {"check_installed", {{"targetPath", folder}}, {{"ok", true}}},
      {"check_installed", {{"targetPath", utf8(temp / "nothing")}}, {{"ok", false}}},
      {"create_shortcut", {{"targetPath", folder}}, {{"ok", nullptr}}},
      {"launch_app", {{"targetPath", folder}, {"extra", 1}}, {{"ok", nullptr}}},
      {"launch_app", json::object(), {{"error", missing_key}}},
      {"Is_uninstaller", json::object(), {{"error", "command Is_uninstaller not found"}}},
      {"minimize_app", json::object(), {{"ok", nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    json reply = session.invoke(c.command, c.args);
    ASSERT_TRUE(reply.is_object()) << "no reply";
    reply.erase("id");
    EXPECT_EQ(reply, c.reply);
  }
  EXPECT_TRUE(window_minimised(session));
  const auto launched = read_records(log, 1);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0]["cwd"], folder);
  expect_no_script_from_data(session);
  expect_only_window_thread_calls(session);

  // close_app never answers: the process ends at once, before the page's post even returns.
  session.call_ending_process("close_app");
  EXPECT_EQ(session.wait_for_exit(std::chrono::seconds(20)), 0);
}

TEST(WebView2Shell, LaunchModesFollowTheFileNameAndTheArguments) {
  TempFolder temp;
  const fs::path uninstaller = temp / "korvalis_Uninstall.exe";
  fs::copy_file(installer_program(), uninstaller);
  StandInSession session(uninstaller, {"x", "/s"});
  EXPECT_EQ(session.invoke("is_uninstaller")["ok"], true);
  EXPECT_EQ(session.invoke("is_silent_update")["ok"], true);
  EXPECT_EQ(session.invoke("get_install_dir_from_args")["ok"], nullptr);
  EXPECT_EQ(session.invoke("get_current_dir")["ok"], utf8(temp.path()));
}

// Makes the recording stand-in the system's "open" handler of a class (a URL scheme, or a file
// type) while it lives. Wine reads these from the machine's classes, not the user's.
class OpenHandlerStandIn {
 public:
  explicit OpenHandlerStandIn(const std::wstring& class_name)
      : class_name_(class_name), command_key_(class_name + L"\\shell\\open\\command") {
    HKEY key = nullptr;
    DWORD disposition = 0;
    RegCreateKeyExW(HKEY_CLASSES_ROOT, class_name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key, &disposition);
    created_ = disposition == REG_CREATED_NEW_KEY;
    RegCloseKey(key);
    std::array<wchar_t, 1024> old{};
    DWORD size = sizeof(old);
    if (RegGetValueW(HKEY_CLASSES_ROOT, command_key_.c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                     old.data(), &size) == ERROR_SUCCESS) {
      saved_ = old.data();
    }
    set_command(L"\"" + testing::recorder_program().native() + L"\" \"%1\"");
  }
  ~OpenHandlerStandIn() {
    if (created_)
      RegDeleteTreeW(HKEY_CLASSES_ROOT, class_name_.c_str());
    else if (saved_)
      set_command(*saved_);
  }
  OpenHandlerStandIn(const OpenHandlerStandIn&) = delete;
  OpenHandlerStandIn& operator=(const OpenHandlerStandIn&) = delete;

 private:
  void set_command(const std::wstring& command) {
    RegSetKeyValueW(HKEY_CLASSES_ROOT, command_key_.c_str(), nullptr, REG_SZ, command.c_str(),
                    static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  }

  std::wstring class_name_;
  std::wstring command_key_;
  bool created_ = false;
  std::optional<std::wstring> saved_;
};

TEST(WebView2Shell, OnlyWebLinksLeaveForTheSystemAndNavigationStaysOnThePage) {
  TempFolder temp;
  const fs::path log = temp / "records.jsonl";
  ScopedVariable record_file("KORVALIS_RECORD_FILE", utf8(log));
  // A file of a type that the recorder opens: a file: link that reached the opener shows.
  const fs::path probe = temp / "page.korvalisprobe";
  std::ofstream(probe) << "probe";
  std::vector<std::unique_ptr<OpenHandlerStandIn>> handlers;
  for (const wchar_t* name : {L"http", L"https", L"mailto", L"tel", L"KorvalisProbe"})
    handlers.push_back(std::make_unique<OpenHandlerStandIn>(name));
  RegSetKeyValueW(HKEY_CLASSES_ROOT, L".korvalisprobe", nullptr, REG_SZ, L"KorvalisProbe",
                  sizeof(L"KorvalisProbe"));
  StandInSession session(installer_program(), {});

  struct Link {
    std::string uri;
    bool opened;
  };
  // Refused links first: had one reached the opener, its record would come before the last.
  std::string probe_uri = "file:///" + utf8(probe);
  std::replace(probe_uri.begin(), probe_uri.end(), '\\', '/');
  const std::vector<Link> links{
      {probe_uri, false},
      {"javascript:alert(1)", false},
      {"https://korvalis.example/support?a=1&b=2", true},
      {"http://korvalis.example/", true},
      {"mailto:help@korvalis.example", true},
      {"tel:+70000000000", true},
  };
  std::vector<std::string> expected;
  for (const Link& link : links) {
    SCOPED_TRACE(link.uri);
    const json result = session.request({{"op", "newWindow"}, {"uri", link.uri}});
    EXPECT_FALSE(result["popup"].get<bool>()) << "the runtime would open a window of its own";
    if (link.opened)
      expected.push_back(link.uri);
  }
  std::vector<std::string> opened;
  for (const json& record : read_records(log, expected.size()))
    opened.push_back(record["argv"].back());
  std::sort(opened.begin(), opened.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L".korvalisprobe");

  struct Navigation {
    std::string uri;
    bool cancelled;
  };
  const std::vector<Navigation> navigations{
      {"https://korvalis.example/", true},
      {"https://korvalis.invalid.example/index.html", true},
      {"http://korvalis.invalid/index.html", true},
      {"file:///C:/windows/win.ini", true},
      {"https://korvalis.invalid/index.html", false},
  };
  for (const Navigation& navigation : navigations) {
    SCOPED_TRACE(navigation.uri);
    const json result = session.request({{"op", "navigate"}, {"uri", navigation.uri}});
    EXPECT_EQ(result["cancelled"].get<bool>(), navigation.cancelled);
  }
  expect_only_window_thread_calls(session);
}

TEST(WebView2Shell, SystemCloseDuringAnInstallationEndsTheProcessWithZero) {
  ScopedVariable server("KORVALIS_SERVER_URL",
                        testing::server_address("KORVALIS_TEST_SLOW_SERVER"));
  TempFolder temp;
  StandInSession session(installer_program(), {});
  const int installing =
      session.call("start_installation", {{"targetPath", utf8(temp / "KORVALIS")}});
  // Wait until the download is under way: the slow server then holds the task for seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool downloading = false;
  while (!downloading && std::chrono::steady_clock::now() < deadline) {
    for (const json& event : session.events())
      downloading = downloading || (event[0] == "install_progress" && event[1].get<int>() >= 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(downloading) << "the installation never reached its download";
  ASSERT_TRUE(session.reply(installing, std::chrono::milliseconds(0)).is_null())
      << "the installation ended before the close";

  session.close_window();
  EXPECT_EQ(session.wait_for_exit(std::chrono::seconds(20)), 0);
}

std::string file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The uninstaller is the running installer whole: a signature appended to the file comes along.
// KORVALIS_TEST_KEEP_UNINSTALLER (a Unix path) keeps a copy for a check outside Wine.
TEST(WebView2Shell, InstallationLeavesTheRunningInstallerWholeAsUninstaller) {
  ScopedVariable server("KORVALIS_SERVER_URL", testing::server_address("KORVALIS_TEST_SERVER"));
  TempFolder temp;
  const fs::path folder = temp / "KORVALIS";
  {
    StandInSession session(installer_program(), {});
    const json reply = session.invoke("start_installation", {{"targetPath", utf8(folder)}},
                                      std::chrono::seconds(120));
    EXPECT_TRUE(reply.contains("ok") && reply["ok"].is_null()) << reply.dump();
    session.close_window();
    EXPECT_EQ(session.wait_for_exit(std::chrono::seconds(20)), 0);
  }
  const std::string uninstaller = file_bytes(folder / "uninstall.exe");
  EXPECT_FALSE(uninstaller.empty());
  EXPECT_TRUE(uninstaller == file_bytes(installer_program()));
  if (const auto keep = platform::environment_variable("KORVALIS_TEST_KEEP_UNINSTALLER")) {
    fs::copy_file(folder / "uninstall.exe", testing::build_output(keep->c_str()),
                  fs::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace korvalis
