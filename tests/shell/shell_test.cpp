// The real WebKitGTK shell under a display: window attributes, and the bridge both ways with a
// page that reports what it saw. Run under xvfb-run.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <zstd.h>

#include <future>
#include <thread>

#include "cmake/build_paths.hpp"
#include "core/shell/shell.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::shell {
namespace {

using nlohmann::json;

struct StoredAsset {
  std::string path;
  std::string mime;
  std::string compressed;
  std::size_t size;
};

StoredAsset store(const std::string& path, const std::string& mime, const std::string& text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const std::size_t out_size =
      ZSTD_compress(out.data(), out.size(), text.data(), text.size(), ZSTD_CLEVEL_DEFAULT);
  out.resize(out_size);
  return {path, mime, out, text.size()};
}

struct Observed {
  json report;
  // A worker that answered a call and keeps it until the page has seen the answer.
  std::thread holder;
  std::promise<void> page_saw_answer;
  int width = 0;
  int height = 0;
  bool decorated = true;
  bool resizable = true;
  std::string title;
};

void observe_window(Observed& observed) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(window)))
      continue;
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    observed.width = gdk_window_get_width(native);
    observed.height = gdk_window_get_height(native);
    observed.decorated = gtk_window_get_decorated(window);
    observed.resizable = gtk_window_get_resizable(window);
    observed.title = gtk_window_get_title(window);
  }
  g_list_free(windows);
}

// The test's own commands: echo, fail, a burst of events from a worker, an answer held by a
// worker, and the final report.
bool handle(CommandCall call, AppHandle& app, Observed& observed) {
  if (call.name == "echo") {
    call.reply(call.arguments.at("value"));
  } else if (call.name == "fail") {
    // A system's error text may hold bytes that are no UTF-8.
    call.reply(std::unexpected(std::string("Ошибка установки: \"quoted\" \xFF\xC3")));
  } else if (call.name == "burst") {
    std::thread([call = std::move(call), &app] {
      const int count = call.arguments.at("count");
      for (int i = 0; i < count; ++i) {
        app.emit("install_progress", i);
        if (i == count / 2)
          app.emit("install_status", call.arguments.at("status"));
      }
      app.emit("install_status", std::string("\xC0 bad"));
      app.emit("install_status", "last");
      call.reply(nullptr);
    }).detach();
  } else if (call.name == "hold") {
    // The worker drops the call, and with it the last hold on WebKit's reply, after the answer
    // has gone out on the window's thread.
    observed.holder = std::thread([call = std::move(call), &observed] {
      call.reply("held");
      observed.page_saw_answer.get_future().wait();
    });
  } else if (call.name == "release") {
    observed.page_saw_answer.set_value();
    observed.holder.join();
    call.reply(nullptr);
  } else if (call.name == "report") {
    observed.report = call.arguments;
    observe_window(observed);
    call.reply(nullptr);
    gtk_main_quit();
  } else {
    return false;
  }
  return true;
}

std::string read_source(const char* name) {
  return testing::read_file(std::filesystem::path(build_paths::kShellTestFolder) / name);
}

TEST(Shell, WindowAndBridgeWorkBothWays) {
  const std::vector<StoredAsset> stored{
      store("/index.html", "text/html", read_source("bridge_page.html")),
      store("/assets/bridge_page.js", "text/javascript", read_source("bridge_page.js"))};
  std::vector<PageAsset> assets;
  for (const auto& asset : stored) {
    assets.push_back({asset.path, asset.mime,
                      std::span(reinterpret_cast<const unsigned char*>(asset.compressed.data()),
                                asset.compressed.size()),
                      asset.size});
  }
  auto context = build_app_context();
  ASSERT_TRUE(context) << context.error();
  context->assets = assets;

  Observed observed;
  bool setup_ran = false;
  ShellBuilder builder;
  builder.with_dialog_service().with_opener_service({.intercept_links = true});
  builder.with_command_handler([&observed](CommandCall call, AppHandle& app) {
    return handle(std::move(call), app, observed);
  });
  builder.with_setup([&setup_ran](ShellApp& app) -> std::expected<void, std::string> {
    setup_ran = app.native_window("main").has_value();
    return {};
  });
  // Bounded only so that a broken page cannot hang the run.
  g_timeout_add_seconds(
      60,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  const auto ran = builder.run(*context, {"/home/u/Games/KORVALIS", "https://x.test/api",
                                          "/tmp/korvalis-installer-2027-01-03-104700.log"});
  ASSERT_TRUE(ran) << ran.error();

  const json& report = observed.report;
  ASSERT_TRUE(report.is_object()) << "the page never reported";
  EXPECT_FALSE(report.contains("exception")) << report.dump();
  EXPECT_TRUE(setup_ran);
  EXPECT_EQ(observed.width, 854);
  EXPECT_EQ(observed.height, 440);
  EXPECT_FALSE(observed.decorated);
  EXPECT_FALSE(observed.resizable);
  EXPECT_EQ(observed.title, "KORVALIS Installer");

  EXPECT_EQ(report["platform"],
            (json{{"defaultInstallDir", "/home/u/Games/KORVALIS"},
                  {"feedbackUrl", "https://x.test/api"},
                  {"supportLog", "/tmp/korvalis-installer-2027-01-03-104700.log"}}));
  const std::string hostile =
      "\"); window.__hijacked = true; (\"\u2028</script><script>window.__hijacked=true</script>";
  EXPECT_EQ(report["echo"], hostile);
  EXPECT_EQ(report["unknown"], "command Echo not found");
  EXPECT_EQ(report["failure"], "Ошибка установки: \"quoted\" \uFFFD\uFFFD");
  EXPECT_EQ(report["progressCount"], 5000);
  EXPECT_EQ(report["progressInOrder"], true);
  EXPECT_EQ(report["statuses"], (json{hostile, "\uFFFD bad", "last"}));
  EXPECT_EQ(report["hijacked"], false);
  EXPECT_EQ(report["missingStatus"], 404);
  EXPECT_EQ(report["pageType"], "text/html");
  EXPECT_EQ(report["held"], "held");
}

}  // namespace
}  // namespace korvalis::shell
