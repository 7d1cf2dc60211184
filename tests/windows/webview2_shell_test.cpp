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

// Drives the installer as a real process through a StandInSession and checks what it did from the
// outside. A test first lays out its files, registry keys and ScopedVariables, because the child
// inherits its environment when the session starts it. It then plays the page with invoke or call,
// which send bridge commands, and the runtime or the system with request, which sends an "op".
// What happened is read back from state(), a JSON picture of the web view, its controller and the
// window, or from the recorder's log, the exit code and the error file.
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
    // HTTP header names have no fixed letter case, so "content-type" must match "Content-Type".
    // The first match wins, and a header that is absent gives an empty string.
    if (_stricmp(pair[0].get<std::string>().c_str(), name.c_str()) == 0)
      return pair[1];
  }
  return "";
}

std::string body(const json& response) {
  const std::string hex = response["body_hex"];
  std::string bytes;
  // Two hex digits make one byte: "4d5a" gives 0x4D and 0x5A, which is "MZ". The bound i + 1 <
  // size keeps substr on whole pairs, so an odd last digit is dropped and an empty body stays
  // empty.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// No call reached the web view from a thread other than the window's.
void expect_only_window_thread_calls(StandInSession& session) {
  // The state is read at the moment of the call, so tests ask for this near their end, once the
  // calls they want covered have been made.
  EXPECT_EQ(session.state()["wrongThread"], json::array());
}

TEST(WebView2Shell, WebViewIsSetUpBeforeItsStartPage) {
  // A development build hands its extra browser arguments to the environment's options, which
  // an elevated process's runtime still reads.
  const std::string arguments = "--remote-debugging-port=9229";
  ScopedVariable browser_arguments("KORVALIS_WEBVIEW2_BROWSER_ARGUMENTS", arguments);
  StandInSession session(installer_program(), {});
  const json state = session.state();
  const json& view = state["webView"];
  EXPECT_EQ(state["environment"]["additionalBrowserArguments"],
            build::kDevOverrides ? arguments : "");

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
  // Nothing a fixed-size installer wants from a browser: pinch zoom, swipes, autofill.
  EXPECT_FALSE(settings["IsPinchZoomEnabled"].get<bool>());
  EXPECT_FALSE(settings["IsSwipeNavigationEnabled"].get<bool>());
  EXPECT_FALSE(settings["IsGeneralAutofillEnabled"].get<bool>());
  EXPECT_FALSE(settings["IsPasswordAutosaveEnabled"].get<bool>());
  EXPECT_TRUE(state["controller"]["visible"].get<bool>());
  // The oldest runtime the installer supports, as the options name it.
  EXPECT_EQ(state["environment"]["targetCompatibleBrowserVersion"], "86.0.616.0");

  // Transparent from the web view's first frame, not after it; where the web view has not painted,
  // the window shows the page's own dark colour; the runtime's variable is not left for children.
  const json transparent{0, 0, 0, 0};
  const json& history = state["controller"]["backgroundHistory"];
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history[0], (json{{"color", transparent}, {"when", "creation"}}));
  EXPECT_EQ(state["controller"]["background"], transparent);
  for (const json& change : history)
    EXPECT_NE(change["when"], "after navigation") << change;
  EXPECT_EQ(state["window"]["brush"], (json{9, 9, 11}));
  EXPECT_EQ(state["backgroundVariable"], nullptr);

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
    // The marker ends just before the opening quote. For src="assets/a.js" the search stops at the
    // marker, `from` skips the marker and the quote, and the text up to the closing quote becomes
    // "/assets/a.js". A document without such a reference gives an empty path, which the loop
    // below turns into a failure.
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
  // An empty type belongs to the 404 rows, where no content type is checked. "/index.htm" is one
  // letter short of the start page and shows that a near miss is not answered with that page.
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
      // Only the beginning is compared, so a type followed by parameters, such as "text/html;
      // charset=utf-8", is accepted as well.
      EXPECT_EQ(header(file["response"], "Content-Type").rfind(c.type, 0), 0u)
          << header(file["response"], "Content-Type");
      EXPECT_FALSE(body(file["response"]).empty());
    }
  }
  // The first eight bytes are the PNG signature. It holds a byte above 0x7F, a CR LF pair and
  // 0x1A, so a body that was converted as text on its way would show here. None of the eight is
  // zero, so the comparison with a C string covers them all.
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
  // Asks for a new state each time, which lets a caller poll it until the window has changed.
  return session.state()["window"]["iconic"].get<bool>();
}

TEST(WebView2Shell, EveryInlineCommandAnswersThroughTheBridge) {
  TempFolder temp;
  const fs::path installed = temp.path() / platform::win32::to_wide("Игры KORVALIS");
  fs::create_directories(installed / "resources");
  fs::copy_file(testing::launcher_recorder_program(), installed / "korvalis_launcher.exe");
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
  // The mixed case of the file name and the lower-case switch in second place are both to be
  // recognised. With no --install-dir among the arguments, the install folder is null and not an
  // empty string.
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
    // RegCreateKeyExW opens a class that is already there and reports which of the two it did. The
    // destructor may delete the whole tree only for a class made here, or it would take a class of
    // the system with it.
    created_ = disposition == REG_CREATED_NEW_KEY;
    RegCloseKey(key);
    std::array<wchar_t, 1024> old{};
    DWORD size = sizeof(old);
    if (RegGetValueW(HKEY_CLASSES_ROOT, command_key_.c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                     old.data(), &size) == ERROR_SUCCESS) {
      saved_ = old.data();
    }
    // The system puts the link or the file's path in place of %1. The quotes keep it one argument
    // even with spaces in it, and so the tests find it as the last item of the recorded argv.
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
    // The null value name means the key's default value, where the system looks for the command.
    // The size is in bytes and counts the closing zero: a command of 10 characters is written as
    // 22 bytes.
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
  // Held by pointer because a handler can be neither copied nor moved. The vector is declared
  // before the session, so on leaving the test the session goes first and the handlers are put
  // back after it.
  std::vector<std::unique_ptr<OpenHandlerStandIn>> handlers;
  for (const wchar_t* name : {L"http", L"https", L"mailto", L"tel", L"KorvalisProbe"})
    handlers.push_back(std::make_unique<OpenHandlerStandIn>(name));
  // Ties the extension to the class registered above, without which the probe file would have no
  // opener. sizeof counts the closing zero: 14 characters, 28 bytes.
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
  // Each opened link starts a process of its own, and their records may arrive in any order, so
  // both lists are sorted before they are compared.
  std::sort(opened.begin(), opened.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L".korvalisprobe");

  struct Navigation {
    std::string uri;
    bool cancelled;
  };
  // The second address begins with the whole text of the origin yet names another host, so a plain
  // prefix check would let it through. The third differs in its scheme alone. The last is the page
  // itself and shows that navigation is not simply refused altogether.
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
  // call returns the id at once, while invoke would wait for the reply and leave no moment to
  // close the window in.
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
  // A wait of zero only looks whether the reply is there, and null means not yet. Without this
  // check the test could pass on an installation that had already finished.
  ASSERT_TRUE(session.reply(installing, std::chrono::milliseconds(0)).is_null())
      << "the installation ended before the close";

  session.close_window();
  EXPECT_EQ(session.wait_for_exit(std::chrono::seconds(20)), 0);
}

std::string file_bytes(const fs::path& path) {
  // Binary mode keeps line ends and 0x1A bytes as they are. A file that cannot be opened gives an
  // empty string and no error, so the caller has to rule out emptiness itself.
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
    // The inner block ends the session, and the process has been seen to exit, before the files
    // are compared.
    StandInSession session(installer_program(), {});
    const json reply = session.invoke("start_installation", {{"targetPath", utf8(folder)}},
                                      std::chrono::seconds(120));
    EXPECT_TRUE(reply.contains("ok") && reply["ok"].is_null()) << reply.dump();
    session.close_window();
    EXPECT_EQ(session.wait_for_exit(std::chrono::seconds(20)), 0);
  }
  const std::string uninstaller = file_bytes(folder / "uninstall.exe");
  EXPECT_FALSE(uninstaller.empty());
  // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both executables on a failure.
  // Two unreadable files would count as equal, which the check for emptiness above prevents.
  EXPECT_TRUE(uninstaller == file_bytes(installer_program()));
  if (const auto keep = platform::environment_variable("KORVALIS_TEST_KEEP_UNINSTALLER")) {
    // The copy may be left from an earlier run, and copy_file refuses an existing target unless
    // told to overwrite it.
    fs::copy_file(folder / "uninstall.exe", testing::build_output(keep->c_str()),
                  fs::copy_options::overwrite_existing);
  }
}

// The program's message box: its text, then OK pressed; the exit code and the standard error.
struct Farewell {
  std::string text;
  // An empty optional equals no number, so a run that yielded no exit code fails the comparison
  // with 101.
  std::optional<int> exit_code;
  std::string error;
};

Farewell farewell(StandInSession& session, const fs::path& error_file) {
  Farewell seen;
  HWND box = session.wait_for_window(L"#32770", std::chrono::seconds(60));
  if (box == nullptr) {
    // Records the failure and goes on, so the exit code and the error text are still collected and
    // help to explain why no box came.
    ADD_FAILURE() << "no message box";
  } else {
    std::array<wchar_t, 2048> text{};
    GetWindowTextW(GetDlgItem(box, 0xFFFF), text.data(), static_cast<int>(text.size()));
    seen.text = platform::win32::from_wide(text.data());
    // Posted and not sent: the box's process ends once OK is taken, and a sent message would make
    // the test wait on it. The error file is read after the exit, when nothing more can be added
    // to it.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  seen.exit_code = session.wait_for_exit(std::chrono::seconds(30));
  seen.error = testing::read_file(error_file);
  return seen;
}

void expect_fatal_end(const Farewell& seen, const std::string& code, const std::string& what) {
  EXPECT_NE(seen.text.find(what), std::string::npos) << seen.text;
  // The full stop after the code is part of the search, so a longer number that merely begins with
  // the same digits does not match.
  EXPECT_NE(seen.text.find("Код ошибки: " + code + "."), std::string::npos) << seen.text;
  EXPECT_EQ(seen.exit_code, 101);
  EXPECT_TRUE(seen.error.starts_with("error while running the application: ")) << seen.error;
  // Exactly one line break: the error is a single line, whatever the system's own message
  // contained.
  EXPECT_EQ(std::ranges::count(seen.error, '\n'), 1) << seen.error;
}

json fail_times(int times, unsigned hresult) {
  // The code is unsigned so that it stays positive in the JSON: 0x8007139F is passed as
  // 2147947423, where an int would make it negative.
  return {{"times", times}, {"hresult", hresult}};
}

// The stand-in behaving as `switches` say.
StandInSession::Options behaving(json switches) {
  StandInSession::Options options;
  options.switches = std::move(switches);
  return options;
}

// The kinds of a failed process, as the runtime numbers them.
constexpr int kBrowserProcessExited = 0;
constexpr int kRenderProcessExited = 1;
constexpr int kRenderProcessUnresponsive = 2;

TEST(WebView2Shell, StartTriesAgainWhileAnEndedInstanceLetsGoOfItsFolder) {
  const json switches{{"failEnvironment", fail_times(2, 0x8007139F)},
                      {"failController", fail_times(2, 0x800700AA)}};
  StandInSession session(installer_program(), {}, behaving(switches));
  const json environment = session.state()["environment"];
  // Every try starts from the environment: two failed, then three that each made one controller.
  EXPECT_EQ(environment["environmentTries"], 5);
  // Tries 1 and 2 end at the environment. Tries 3 and 4 get an environment but fail at the
  // controller, and try 5 gets both. That leaves 5 - 2 = 3 tries for the controller.
  EXPECT_EQ(environment["controllerTries"], 3);
  // Each try came from the window's message loop, not from inside the failed one's handler.
  EXPECT_FALSE(environment.contains("triesInsideFailedHandler")) << environment;
  EXPECT_EQ(session.invoke("is_uninstaller")["ok"], false);
}

TEST(WebView2Shell, EveryStartFailureIsExplainedBeforeTheProcessEndsWith101) {
  TempFolder temp;
  // A library that is no library, and a module without the runtime's entry point.
  const fs::path broken = temp / "broken";
  const fs::path foreign = temp / "foreign";
  for (const fs::path& folder : {broken, foreign})
    fs::create_directories(folder / "EBWebView" / "x64");
  std::ofstream(broken / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll") << "not a library";
  fs::copy_file(testing::recorder_program(),
                foreign / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");

  struct Case {
    std::string name;
    std::optional<fs::path> runtime_folder;
    json switches;
    std::string code;
    std::string what;
  };
  // The last two rows fail with the same codes as in the test above, but 100 times and not twice,
  // which outlasts the shell's repeated tries. Here the error has to reach the user.
  const std::vector<Case> cases{
      {"not a library", broken, json::object(), "0x800700C1", "не загружается среда"},
      {"no entry point", foreign, json::object(), "0x8007007F", "повреждена"},
      {"environment",
       std::nullopt,
       {{"failEnvironment", fail_times(100, 0x8007139F)}},
       "0x8007139F",
       "не запускается среда"},
      {"controller",
       std::nullopt,
       {{"failController", fail_times(100, 0x800700AA)}},
       "0x800700AA",
       "не открыла окно страницы"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInSession::Options options = behaving(c.switches);
    options.runtime_folder = c.runtime_folder;
    // The cases share one file name. The check for a single line break holds only if each start
    // begins with an empty file.
    options.error_file = temp / "errors.txt";
    // No page ever loads in these cases, so a session that waited for one would not get as far as
    // the message box.
    options.wait_for_page = false;
    StandInSession session(installer_program(), {}, options);
    const Farewell seen = farewell(session, options.error_file);
    EXPECT_TRUE(seen.text.starts_with("Не удалось запустить установщик KORVALIS")) << seen.text;
    expect_fatal_end(seen, c.code, c.what);
  }
}

TEST(WebView2Shell, ProcessFailuresAreToldAndEndTheProcess) {
  TempFolder temp;
  struct Case {
    int kind;
    std::string what;
  };
  const std::vector<Case> cases{
      {kBrowserProcessExited, "Встроенный браузер"},
      {kRenderProcessExited, "Страница установщика"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path errors = temp / "errors.txt";
    StandInSession::Options options;
    options.error_file = errors;
    StandInSession session(installer_program(), {}, options);
    // The exit code given here is that of the runtime's failed process. It must appear in the
    // box's text, while the installer itself still ends with 101.
    session.request({{"op", "processFailed"}, {"kind", c.kind}, {"exitCode", 0xC0000005}});
    const Farewell seen = farewell(session, errors);
    expect_fatal_end(seen, "0xC0000005", c.what);
    EXPECT_NE(seen.text.find("будет закрыт"), std::string::npos) << seen.text;
  }
}

TEST(WebView2Shell, AnUnresponsivePageIsReloaded) {
  StandInSession session(installer_program(), {});
  // Unlike the two kinds above, this one leaves the process alive: the page is reloaded once and
  // no box is expected.
  session.request({{"op", "processFailed"}, {"kind", kRenderProcessUnresponsive}});
  EXPECT_EQ(session.state()["webView"]["reloads"], 1);
  EXPECT_TRUE(session.running());
}

// The keys a browser acts on stay off on a runtime without the settings that switch them off,
// and the page's own keys still reach it.
TEST(WebView2Shell, OlderRuntimesKeepBrowserKeysOff) {
  struct Key {
    std::string name;
    UINT key;
    bool control;
    bool alt;
    bool page_gets_it;
  };
  const std::vector<Key> keys{
      {"F5", VK_F5, false, false, false},       {"Ctrl+R", 'R', true, false, false},
      {"Ctrl+P", 'P', true, false, false},      {"Ctrl+F", 'F', true, false, false},
      {"F3", VK_F3, false, false, false},       {"Alt+Left", VK_LEFT, false, true, false},
      {"Enter", VK_RETURN, false, false, true}, {"Escape", VK_ESCAPE, false, false, true},
      {"Ctrl+C", 'C', true, false, true},       {"Ctrl+V", 'V', true, false, true},
  };
  // A runtime without the third settings interface has none of the later ones either.
  json older = json::array();
  for (int version = 3; version <= 9; ++version)
    older.push_back("ICoreWebView2Settings" + std::to_string(version));
  // The first pass takes nothing away, so the keys are tested with the runtime's own settings; the
  // second removes seven interfaces, 3 to 9, and leaves the shell to stop the keys itself.
  for (const json& without : {json::array(), older}) {
    SCOPED_TRACE(without.dump());
    StandInSession session(installer_program(), {}, behaving({{"without", without}}));
    for (const Key& key : keys) {
      SCOPED_TRACE(key.name);
      const json pressed = session.request(
          {{"op", "key"}, {"key", key.key}, {"control", key.control}, {"alt", key.alt}});
      EXPECT_FALSE(pressed["browserActed"].get<bool>());
      // For a key the browser would act on, it is left open whether the page sees it; what counts
      // is that the browser did nothing.
      if (key.page_gets_it) {
        EXPECT_TRUE(pressed["pageReceived"].get<bool>());
      }
    }
    // Alt+F4 stays the system's close.
    EXPECT_FALSE(
        session.request({{"op", "key"}, {"key", VK_F4}, {"alt", true}})["handled"].get<bool>());
  }
}

// The user's mouse, as the system gets it: the left button, or a move to a point of the screen.
void mouse(DWORD flags, POINT to = {}) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  if ((flags & MOUSEEVENTF_MOVE) != 0) {
    input.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
    // Absolute positions run from 0 to 65535 across the screen, whatever its size. On a screen
    // 1024 wide, x = 1023 becomes 65535 and x = 200 becomes 12812. A button event carries no
    // position and happens where the pointer already is.
    input.mi.dx = MulDiv(to.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(to.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  }
  SendInput(1, &input, sizeof(input));
}

// Whether `thread` is in the system's move or size loop, waited for to become `expected`.
bool moving_window(DWORD thread, bool expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (true) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    const bool moving = GetGUIThreadInfo(thread, &info) && (info.flags & GUI_INMOVESIZE) != 0;
    // Returns what was seen and not whether it was as expected. After a timeout the result is
    // therefore the opposite of `expected`, and callers check the value itself.
    if (moving == expected || std::chrono::steady_clock::now() >= deadline)
      return moving;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(WebView2Shell, WithoutTheNonClientRegionThePageDragMovesTheWindow) {
  StandInSession session(installer_program(), {},
                         behaving({{"without", json::array({"ICoreWebView2Settings9"})}}));
  const json before = session.state()["window"];
  const auto window = reinterpret_cast<HWND>(before["handle"].get<std::uintptr_t>());
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  // frame starts with the window's left and top edge on the screen, so this point lies 200 to the
  // right and 15 down from its corner, inside the title strip.
  const POINT start{before["frame"][0].get<int>() + 200, before["frame"][1].get<int>() + 15};
  // The button goes down on the title strip, then the page reports the press.
  mouse(MOUSEEVENTF_MOVE, start);
  mouse(MOUSEEVENTF_LEFTDOWN);
  const json drag{{"id", 1}, {"kind", "drag"}};
  EXPECT_TRUE(session.request({{"op", "post"}, {"string", drag.dump()}})["delivered"].get<bool>());
  const bool moving = moving_window(thread, true);
  EXPECT_TRUE(moving) << "the press did not start a caption drag";
  mouse(MOUSEEVENTF_MOVE, {start.x + 40, start.y + 25});
  mouse(MOUSEEVENTF_LEFTUP);
  EXPECT_FALSE(moving_window(thread, false)) << "the drag did not end with the button";
  POINT end{};
  GetCursorPos(&end);
  const json after = session.state()["window"];
  // The expected shift comes from where the pointer really ended, since the scaling in mouse()
  // rounds and may miss the 40 by a pixel. If the drag never began, the window must not have
  // moved, and the expected shift is 0.
  EXPECT_EQ(after["frame"][0].get<int>() - before["frame"][0].get<int>(),
            moving ? end.x - start.x : 0);
  EXPECT_EQ(after["frame"][1].get<int>() - before["frame"][1].get<int>(),
            moving ? end.y - start.y : 0);
  EXPECT_EQ(after["client"], before["client"]);
}

TEST(WebView2Shell, MinimisedWebViewIsHiddenWithItsBoundsKept) {
  StandInSession session(installer_program(), {});
  const json shown = session.state()["controller"];
  EXPECT_EQ(session.invoke("minimize_app")["ok"], nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The reply to minimize_app may come before the window is seen as minimised, so the state is
  // polled. The ASSERT after the loop tells success from a timeout.
  while (!window_minimised(session) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(window_minimised(session));
  const json hidden = session.state()["controller"];
  EXPECT_FALSE(hidden["visible"].get<bool>());
  EXPECT_EQ(hidden["bounds"], shown["bounds"]);

  session.request({{"op", "showWindow"}, {"command", SW_RESTORE}});
  const json state = session.state();
  EXPECT_TRUE(state["controller"]["visible"].get<bool>());
  EXPECT_EQ(state["controller"]["bounds"], shown["bounds"]);
  const json& client = state["window"]["client"];
  // The web view fills the client area from its corner: a client area of 800 by 500 would need the
  // bounds 0, 0, 800, 500.
  EXPECT_EQ(state["controller"]["bounds"], (json{0, 0, client[0], client[1]}));
}

TEST(WebView2Shell, WindowNeverMaximisesOrResizes) {
  StandInSession session(installer_program(), {});
  const json before = session.state()["window"];
  struct Attempt {
    std::string name;
    json request;
  };
  // The ways in differ on purpose: caption and system commands arrive as messages, while the show
  // and the new size change the window directly, so blocking the commands alone would not be
  // enough.
  const std::vector<Attempt> attempts{
      {"double click on a caption",
       {{"op", "windowMessage"}, {"message", WM_NCLBUTTONDBLCLK}, {"wparam", HTCAPTION}}},
      {"maximise command",
       {{"op", "windowMessage"}, {"message", WM_SYSCOMMAND}, {"wparam", SC_MAXIMIZE}}},
      {"maximised show", {{"op", "showWindow"}, {"command", SW_MAXIMIZE}}},
      {"new size", {{"op", "resizeWindow"}, {"width", 1200}, {"height", 800}}},
      {"size command", {{"op", "windowMessage"}, {"message", WM_SYSCOMMAND}, {"wparam", SC_SIZE}}},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.name);
    // Posted messages are handled before this request, which comes after them.
    session.request(attempt.request);
    const json after = session.state()["window"];
    EXPECT_FALSE(after["zoomed"].get<bool>());
    // Compared with the state before the first attempt and not the previous one, so a change that
    // one attempt leaves behind keeps failing in those after it.
    EXPECT_EQ(after["frame"], before["frame"]);
    EXPECT_EQ(after["client"], before["client"]);
  }
}

}  // namespace
}  // namespace korvalis
