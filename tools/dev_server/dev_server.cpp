// korvalis-dev-server: the maker's server for development, HTTPS on loopback with a throwaway
// certificate: the version answer, the bundle, and the page's feedback request.
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>

#include "cmake/build_paths.hpp"
#include "tools/bundle_maker/digests.hpp"
#include "tools/bundle_maker/manifest.hpp"
#include "tools/bundle_maker/version_answer.hpp"
#include "tools/dev_server/certificates.hpp"
#include "tools/dev_server/fault_routes.hpp"
#include "tools/dev_server/redirect_routes.hpp"

namespace {

constexpr std::size_t kSlowChunkSize = 8 * 1024;

struct Options {
  int port = 0;
  std::string cert_dir;
  std::string bundle = korvalis::build_paths::kDemoBundle;
  std::string version = "1.0.0";
  int version_status = 200;
  int bundle_status = 200;
  bool bundle_chunked = false;
  bool bundle_stall = false;
  int chunk_delay_ms = 0;
  std::string feedback_log;        // empty: standard output
  bool announce_checks = false;    // the version answer carries the bundle's size and SHA-256
  std::string signature;           // a .minisig file whose text the version answer carries
  bool manifest = true;            // a bundle's manifest is announced when it has one
  std::string manifest_signature;  // a .minisig file of the manifest, announced with it
  std::string answer;              // a version answer served as it is, as korvalis-bundle wrote it
};

void print_usage() {
  std::cerr
      << "usage: korvalis-dev-server [options]\n"
         "  --port N             port on 127.0.0.1 (default 0: a free one)\n"
         "  --cert-dir DIR       where to make the certificates (default: a new temp folder)\n"
         "  --bundle FILE        the bundle to serve (default: the demo bundle of the build)\n"
         "  --version TEXT       the version answered (default 1.0.0)\n"
         "  --version-status N   answer the version query with status N instead\n"
         "  --bundle-status N    answer the bundle request with status N instead\n"
         "  --bundle-chunked     send the bundle without announcing its length\n"
         "  --chunk-delay-ms N   send the bundle in 8 KiB pieces, N ms apart\n"
         "  --bundle-stall       send the bundle's first 8 KiB piece, then hold until stopped\n"
         "  --feedback-log FILE  append each feedback body there (default: standard output)\n"
         "  --announce-checks    the version answer carries the bundle's size and sha256\n"
         "  --signature FILE     ... and the text of FILE, the bundle's .minisig, as signature\n"
         "  --no-manifest        announce no manifest (by default a bundle that has one gets\n"
         "                       its size, sha256 and the manifest's sha256 announced)\n"
         "  --manifest-signature FILE  the manifest's .minisig, announced with it\n"
         "  --answer FILE        answer the version query with FILE as it is (korvalis-bundle's)\n"
         "Also serves /redirect/N (N redirects, then the bundle) and /redirect-to?location=X,\n"
         "and under /faults/SCRIPT a server whose bundle download fails as SCRIPT says: one of\n"
         "cut, short, long, stall, to-http, or words joined by \"+\": drop-at-N, drop-every-M,\n"
         "stall-at-N, trickle-MS, busy-once, ignore-range, wrong-offset, range-refused,\n"
         "etag-changes, weak-etag, last-modified, no-validators, redirect-moves, corrupt,\n"
         "corrupt-once, checked\n"
         "(tools/dev_server/fault_routes.hpp); /faults/SCRIPT/seen lists its bundle requests.\n"
         "Prints \"ready https://127.0.0.1:PORT ca=CA_FILE\" once it accepts connections.\n";
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--bundle-chunked" || name == "--bundle-stall" || name == "--announce-checks") {
      (name == "--bundle-chunked" ? options.bundle_chunked
       : name == "--bundle-stall" ? options.bundle_stall
                                  : options.announce_checks) = true;
      continue;
    }
    if (name == "--no-manifest") {
      options.manifest = false;
      continue;
    }
    if (i + 1 >= argc)
      return std::nullopt;
    const std::string value = argv[++i];
    try {
      if (name == "--port")
        options.port = std::stoi(value);
      else if (name == "--cert-dir")
        options.cert_dir = value;
      else if (name == "--bundle")
        options.bundle = value;
      else if (name == "--version")
        options.version = value;
      else if (name == "--version-status")
        options.version_status = std::stoi(value);
      else if (name == "--bundle-status")
        options.bundle_status = std::stoi(value);
      else if (name == "--chunk-delay-ms")
        options.chunk_delay_ms = std::stoi(value);
      else if (name == "--feedback-log")
        options.feedback_log = value;
      else if (name == "--signature")
        options.signature = value;
      else if (name == "--manifest-signature")
        options.manifest_signature = value;
      else if (name == "--answer")
        options.answer = value;
      else
        return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return options;
}

// Binary mode keeps the zip bytes unchanged. An empty file gives an empty string; only a file that
// cannot be opened gives nullopt.
std::optional<std::string> read_whole_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string make_temp_folder() {
  std::string pattern = "/tmp/korvalis-dev-server-XXXXXX";
  // mkdtemp creates the folder and writes its name over the X's in place, which is why the pattern
  // is a modifiable string. Failure gives an empty string.
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Records feedback bodies, one JSON value per line.
class FeedbackLog {
 public:
  explicit FeedbackLog(std::string path) : path_(std::move(path)) {}

  void record(const std::string& body) {
    // With exceptions turned off, a body that is not JSON gives a discarded value instead of
    // throwing. It is then recorded as a JSON string: the body hi becomes "hi" in quotes, while
    // {"a": 1} becomes {"a":1}.
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    const nlohmann::json value = parsed.is_discarded() ? nlohmann::json(body) : parsed;
    // Compact output escapes line breaks inside strings, so a body of several lines still takes
    // one. Invalid UTF-8 is replaced, because the default handler would throw.
    const std::string line =
        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The server handles requests on several threads; the lock keeps their lines from mixing.
    // Parsing stays outside it.
    std::lock_guard lock(mutex_);
    if (path_.empty()) {
      std::cout << line << std::flush;
    } else {
      std::ofstream(path_, std::ios::app) << line;
    }
  }

 private:
  std::string path_;
  std::mutex mutex_;
};

std::string sha256_hex(std::span<const char> bytes) {
  return korvalis::bundle_maker::sha256_hex(bytes).value_or(std::string());
}

// The version the manifest names, which must be the answer's for installers to use it.
std::string manifest_version(std::span<const char> manifest) {
  const auto parsed = nlohmann::json::parse(manifest.begin(), manifest.end(), nullptr, false);
  const auto version = parsed.is_object() ? parsed.find("version") : parsed.end();
  return version != parsed.end() && version->is_string() ? version->get<std::string>() : "";
}

struct Signatures {
  std::optional<std::string> bundle;
  std::optional<std::string> manifest;
};

// The version answer, with what the bundle's checks need when asked for, and the manifest's
// anchor when the bundle has a manifest.
std::string version_answer(const Options& options, const std::string& bundle,
                           const Signatures& signatures) {
  korvalis::bundle_maker::AnswerFacts facts;
  facts.version = options.version;
  const auto manifest =
      options.manifest ? korvalis::bundle_maker::find_manifest(bundle) : std::nullopt;
  if (options.announce_checks || manifest) {
    facts.size = bundle.size();
    facts.sha256 = sha256_hex(bundle);
  }
  if (manifest) {
    facts.manifest_sha256 = sha256_hex(*manifest);
    if (manifest_version(*manifest) != options.version)
      std::cerr << "korvalis-dev-server: the bundle's manifest names version \""
                << manifest_version(*manifest) << "\", not " << options.version
                << ": installers will download it whole\n";
  }
  facts.signature = signatures.bundle;
  facts.manifest_signature = signatures.manifest;
  return korvalis::bundle_maker::version_answer(facts).dump();
}

// A browser lets a page read an answer from another origin only if this header permits it. The
// request's origin is echoed, and Vary tells caches that the answer depends on it.
void allow_page_origin(const httplib::Request& request, httplib::Response& response) {
  const std::string origin = request.get_header_value("Origin");
  response.set_header("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
  response.set_header("Vary", "Origin");
}

void serve_bundle(const std::atomic<bool>& stopping, const Options& options,
                  const std::string& bundle, const httplib::Request& request,
                  httplib::Response& response) {
  if (options.bundle_status != 200) {
    response.status = options.bundle_status;
    return;
  }
  if (options.bundle_stall) {
    korvalis::dev::send_stalled_bundle(stopping, bundle, request, response);
    return;
  }
  const auto delay = std::chrono::milliseconds(options.chunk_delay_ms);
  if (options.bundle_chunked) {
    response.set_chunked_content_provider(
        "application/zip", [&bundle, delay](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= bundle.size()) {
            sink.done();
            return true;
          }
          std::this_thread::sleep_for(delay);
          return sink.write(bundle.data() + offset,
                            std::min(kSlowChunkSize, bundle.size() - offset));
        });
  } else if (options.chunk_delay_ms > 0) {
    response.set_content_provider(
        bundle.size(), "application/zip",
        [&bundle, delay](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::this_thread::sleep_for(delay);
          return sink.write(bundle.data() + offset, std::min(kSlowChunkSize, length));
        });
  } else {
    response.set_content(bundle, "application/zip");
  }
}

void add_routes(httplib::Server& server, const std::atomic<bool>& stopping, const Options& options,
                const std::string& bundle, const std::string& version_text, FeedbackLog& feedback,
                korvalis::dev::FaultRoutes& faults) {
  server.Get("/api/launcher-version",
             [&options, &version_text](const httplib::Request&, httplib::Response& response) {
               if (options.version_status != 200) {
                 response.status = options.version_status;
                 return;
               }
               response.set_content(version_text, "application/json");
             });
  server.Get(
      "/launcher/launcher-bundle.zip",
      [&stopping, &options, &bundle](const httplib::Request& request, httplib::Response& response) {
        serve_bundle(stopping, options, bundle, request, response);
      });
  korvalis::dev::add_redirect_routes(server, "/launcher/launcher-bundle.zip");
  faults.add_to(server);
  server.Options("/api/launcher/auth/feedback",
                 [](const httplib::Request& request, httplib::Response& response) {
                   allow_page_origin(request, response);
                   response.set_header("Access-Control-Allow-Methods", "POST, OPTIONS");
                   response.set_header("Access-Control-Allow-Headers", "Content-Type");
                   response.set_header("Access-Control-Max-Age", "600");
                   response.status = 204;
                 });
  server.Post("/api/launcher/auth/feedback",
              [&feedback](const httplib::Request& request, httplib::Response& response) {
                feedback.record(request.body);
                allow_page_origin(request, response);
                response.set_content("{\"ok\":true}", "application/json");
              });
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    // The origin too: a test sees where a page's request came from.
    const std::string origin = request.get_header_value("Origin");
    std::cerr << request.method << ' ' << request.target << " -> " << response.status
              << (origin.empty() ? "" : " origin=" + origin) << std::endl;
  });
}

// Ends the server on SIGINT or SIGTERM; the signals are blocked everywhere else.
std::thread stop_on_signal(httplib::Server& server, std::atomic<bool>& stopping,
                           const sigset_t& signals) {
  // The signal set is copied into the thread, while the server and the flag are references; the
  // thread must be joined before they go out of scope.
  return std::thread([&server, &stopping, signals] {
    int received = 0;
    sigwait(&signals, &received);
    // The flag goes up before stop(), so that handlers holding a connection open can notice it and
    // return.
    stopping = true;
    server.stop();
  });
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    print_usage();
    return 2;
  }
  const auto bundle = read_whole_file(options->bundle);
  if (!bundle) {
    std::cerr << "korvalis-dev-server: cannot read the bundle " << options->bundle << "\n";
    return 1;
  }
  std::optional<std::string> answer_file;
  Signatures signatures;
  for (auto [file, text, what] :
       {std::tuple{&options->signature, &signatures.bundle, "signature"},
        {&options->manifest_signature, &signatures.manifest, "manifest's signature"},
        {&options->answer, &answer_file, "answer"}}) {
    if (!file->empty() && !(*text = read_whole_file(*file))) {
      std::cerr << "korvalis-dev-server: cannot read the " << what << " " << *file << "\n";
      return 1;
    }
  }
  const std::string version_text =
      answer_file ? *answer_file : version_answer(*options, *bundle, signatures);
  if (options->cert_dir.empty())
    options->cert_dir = make_temp_folder();
  const auto certificates = korvalis::dev::make_loopback_certificates(options->cert_dir);
  if (!certificates) {
    std::cerr << "korvalis-dev-server: " << certificates.error() << "\n";
    return 1;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  httplib::SSLServer server(certificates->server_certificate.c_str(),
                            certificates->server_key.c_str());
  if (!server.is_valid()) {
    std::cerr << "korvalis-dev-server: the TLS set-up failed\n";
    return 1;
  }
  // Without the default SO_REUSEPORT a port that is taken stays taken.
  server.set_socket_options([](socket_t socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  FeedbackLog feedback(options->feedback_log);
  std::atomic<bool> stopping{false};
  korvalis::dev::FaultRoutes faults(stopping, *bundle, options->version);
  if (signatures.bundle)
    faults.sign_with(*signatures.bundle);
  add_routes(server, stopping, *options, *bundle, version_text, feedback, faults);
  const int port = options->port == 0
                       ? server.bind_to_any_port("127.0.0.1")
                       : (server.bind_to_port("127.0.0.1", options->port) ? options->port : -1);
  if (port <= 0) {
    std::cerr << "korvalis-dev-server: cannot listen on 127.0.0.1:" << options->port << "\n";
    return 1;
  }
  std::thread stopper = stop_on_signal(server, stopping, signals);
  std::cout << "ready https://127.0.0.1:" << port << " ca=" << certificates->ca_certificate.string()
            << std::endl;
  const bool listened = server.listen_after_bind();
  // Wakes the signal thread when the server ended by itself.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return listened ? 0 : 1;
}
