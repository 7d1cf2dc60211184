// The event path through the real shell: a worker emits progress events through the application's
// own bridge into the benchmark page, which times each burst. Needs a display (xvfb-run).
#include <gtk/gtk.h>
#include <zstd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "cmake/build_paths.hpp"
#include "core/shell/shell.hpp"

namespace {

using nlohmann::json;

struct StoredAsset {
  std::string path;
  std::string mime;
  std::string compressed;
  std::size_t size;
};

// The page table holds zstd frames, as the embedded page does.
StoredAsset store(const std::string& path, const std::string& mime, const std::string& file) {
  std::ifstream input(std::string(korvalis::build_paths::kBenchPageFolder) + "/" + file,
                      std::ios::binary);
  std::stringstream text;
  text << input.rdbuf();
  const std::string plain = text.str();
  std::string out(ZSTD_compressBound(plain.size()), '\0');
  out.resize(
      ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), ZSTD_CLEVEL_DEFAULT));
  return {path, mime, out, plain.size()};
}

struct Run {
  int count;
  int rounds;
  json report;
};

bool handle(korvalis::CommandCall call, korvalis::AppHandle& app, Run& run) {
  if (call.name == "config") {
    call.reply(json{{"count", run.count}, {"rounds", run.rounds}});
  } else if (call.name == "burst") {
    std::thread([call = std::move(call), &app] {
      const int count = call.arguments.at("count");
      for (int i = 0; i < count; ++i)
        app.emit("install_progress", i);
      app.emit("install_status", "done");
      call.reply(nullptr);
    }).detach();
  } else if (call.name == "report") {
    run.report = call.arguments;
    call.reply(nullptr);
    gtk_main_quit();
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: korvalis-bench-events COUNT ROUNDS\n";
    return 2;
  }
  Run run{std::stoi(argv[1]), std::stoi(argv[2]), nullptr};
  const std::vector<StoredAsset> stored{
      store("/index.html", "text/html", "index.html"),
      store("/assets/event_page.js", "text/javascript", "event_page.js")};
  std::vector<korvalis::PageAsset> assets;
  for (const auto& asset : stored) {
    assets.push_back({asset.path, asset.mime,
                      std::span(reinterpret_cast<const unsigned char*>(asset.compressed.data()),
                                asset.compressed.size()),
                      asset.size});
  }
  auto context = korvalis::build_app_context();
  if (!context) {
    std::cerr << context.error() << "\n";
    return 1;
  }
  context->assets = assets;

  korvalis::shell::ShellBuilder builder;
  builder.with_command_handler([&run](korvalis::CommandCall call, korvalis::AppHandle& app) {
    return handle(std::move(call), app, run);
  });
  // Bounded so that a broken page cannot hang the benchmark.
  g_timeout_add_seconds(
      300,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  const auto ran = builder.run(*context, {});
  if (!ran) {
    std::cerr << ran.error() << "\n";
    return 1;
  }
  if (run.report.is_null()) {
    std::cerr << "korvalis-bench-events: the page never reported\n";
    return 1;
  }
  std::cout << run.report.dump() << std::endl;
  std::fflush(nullptr);
  std::_Exit(0);  // worker threads may still hold the shell; nothing is left to clean up
}
