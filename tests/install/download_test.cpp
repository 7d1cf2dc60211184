// The version query and the bundle download against HTTPS servers on loopback.
#include "core/install/download/launcher_download.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/install/download/download_rules.hpp"
#include "tests/install/recording_sink.hpp"
#include "tests/install/test_server.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/dev_server/redirect_routes.hpp"

namespace korvalis::install {
namespace {

using namespace std::chrono_literals;
using testing::progress;
using testing::RecordedEvent;
using testing::RecordingSink;
using testing::status;
using testing::TempFolder;
using testing::TestServer;
using testing::wait_unless_stopping;

const std::string kBundle = "PK\x03\x04" + std::string(996, 'z');  // 1,000 bytes

std::unique_ptr<HttpClient> client_for(const TestServer& server,
                                       std::chrono::milliseconds limit = 20s) {
  auto client = make_http_client({limit, server.ca_file()});
  EXPECT_TRUE(client) << client.error();
  return std::move(*client);
}

// Serves `pieces` one after the other, 50 ms apart, so that each arrives as its own chunk.
void serve_in_pieces(httplib::Response& response, std::vector<std::string> pieces,
                     bool announce_length) {
  std::size_t total = 0;
  for (const std::string& piece : pieces)
    total += piece.size();
  auto next = std::make_shared<std::size_t>(0);
  auto write_next = [pieces, next](httplib::DataSink& sink) {
    if (*next > 0)
      std::this_thread::sleep_for(50ms);
    const std::string& piece = pieces[(*next)++];
    return sink.write(piece.data(), piece.size());
  };
  if (announce_length) {
    response.set_content_provider(total, "application/zip",
                                  [write_next](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    return write_next(sink);
                                  });
  } else {
    response.set_chunked_content_provider(
        "application/zip",
        [write_next, next, count = pieces.size()](std::size_t, httplib::DataSink& sink) {
          if (*next == count) {
            sink.done();
            return true;
          }
          return write_next(sink);
        });
  }
}

TEST(BundleDownload, AnnouncedLengthGivesOneProgressEventPerChunk) {
  TempFolder temp;
  TestServer server(temp.path());
  server.routes().Get("/bundle.zip", [](const httplib::Request&, httplib::Response& response) {
    serve_in_pieces(response,
                    {kBundle.substr(0, 300), kBundle.substr(300, 300), kBundle.substr(600)}, true);
  });
  server.routes().Get("/same.zip", [](const httplib::Request&, httplib::Response& response) {
    serve_in_pieces(response, {kBundle.substr(0, 1), kBundle.substr(1, 1), kBundle.substr(2)},
                    true);
  });
  server.start();
  auto client = client_for(server);

  RecordingSink events;
  const auto bundle = download_bundle(*client, server.url("/bundle.zip"), events);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(std::string(bundle->begin(), bundle->end()), kBundle);
  EXPECT_EQ(events.events(),
            (std::vector<RecordedEvent>{status("Скачивание лаунчера..."), progress(22),
                                        progress(34), progress(50)}));

  // Chunks that leave the value where it was still give an event each; the same client
  // serves a second request.
  RecordingSink same;
  ASSERT_TRUE(download_bundle(*client, server.url("/same.zip"), same));
  EXPECT_EQ(same.events(), (std::vector<RecordedEvent>{status("Скачивание лаунчера..."),
                                                       progress(10), progress(10), progress(50)}));
}

TEST(BundleDownload, BodyWithoutAnnouncedLengthGivesNoProgress) {
  TempFolder temp;
  TestServer server(temp.path());
  server.routes().Get("/bundle.zip", [](const httplib::Request&, httplib::Response& response) {
    serve_in_pieces(response, {kBundle.substr(0, 400), kBundle.substr(400)}, false);
  });
  server.start();
  auto client = client_for(server);
  RecordingSink events;
  const auto bundle = download_bundle(*client, server.url("/bundle.zip"), events);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(bundle->size(), kBundle.size());
  EXPECT_EQ(events.events(), std::vector<RecordedEvent>{status("Скачивание лаунчера...")});
}

TEST(BundleDownload, RefusalsAndBodiesThatAreNoZipFailWithTheirTexts) {
  TempFolder temp;
  TestServer server(temp.path());
  const std::string html =
      "<!DOCTYPE html><html><head><title>Технические работы</title></head><body>" +
      std::string(200, '.') + "</body></html>";
  server.routes().Get("/missing.zip", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("PK but refused", "text/plain");
  });
  server.routes().Get("/odd.zip", [](const httplib::Request&, httplib::Response& response) {
    response.status = 599;
  });
  server.routes().Get("/page.zip", [&html](const httplib::Request&, httplib::Response& response) {
    response.set_content(html, "text/html");
  });
  server.routes().Get("/empty.zip", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("", "application/zip");
  });
  server.start();
  auto client = client_for(server);

  const struct {
    std::string path;
    std::string error;
    std::vector<RecordedEvent> events;
  } cases[] = {
      {"/missing.zip", "Сервер вернул ошибку: 404 Not Found", {}},
      {"/odd.zip", "Сервер вернул ошибку: 599 <unknown status code>", {}},
      {"/page.zip",
       "Скачанный файл — не zip (первые байты: " + html.substr(0, 200) + "...",
       {status("Скачивание лаунчера..."), progress(50)}},
      {"/empty.zip",
       "Скачанный файл — не zip (первые байты: ...",
       {status("Скачивание лаунчера...")}},
  };
  for (const auto& c : cases) {
    RecordingSink events;
    const auto bundle = download_bundle(*client, server.url(c.path), events);
    ASSERT_FALSE(bundle) << c.path;
    EXPECT_EQ(bundle.error(), c.error);
    EXPECT_EQ(events.events(), c.events) << c.path;
  }
}

// The version goes into the address whole; an address the client cannot send is not cut short
// into one it can.
TEST(BundleDownload, AVersionHoldingANulFailsTheRequestInsteadOfCuttingTheAddress) {
  TempFolder temp;
  TestServer server(temp.path());
  std::atomic<int> requests{0};
  server.routes().Get("/b.zip", [&requests](const httplib::Request&, httplib::Response& response) {
    ++requests;
    response.set_content(kBundle, "application/zip");
  });
  server.start();
  auto client = client_for(server);
  const std::string version("2.0\0beta", 8);
  const BundleRequest request = bundle_request(server.url("/b.zip"), version);
  EXPECT_EQ(request.address, server.url("/b.zip") + "?v=" + version);

  RecordingSink events;
  const auto bundle = download_bundle(*client, request.address, events);
  ASSERT_FALSE(bundle);
  EXPECT_TRUE(bundle.error().starts_with("Ошибка загрузки лаунчера: ")) << bundle.error();
  EXPECT_GT(bundle.error().size(), std::string_view("Ошибка загрузки лаунчера: ").size());
  EXPECT_EQ(requests, 0);
  EXPECT_TRUE(events.events().empty());
}

TEST(BundleDownload, RedirectsAreFollowedOverHttpsOnly) {
  TempFolder temp;
  TestServer server(temp.path());
  dev::add_redirect_routes(server.routes(), "/bundle.zip");
  server.routes().Get("/loop", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/loop", 302);
  });
  // A plain server that would hand out the bundle, were it asked.
  httplib::Server plain;
  plain.Get("/bundle.zip", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kBundle, "application/zip");
  });
  const int plain_port = plain.bind_to_any_port("127.0.0.1");
  std::jthread plain_thread([&plain] { plain.listen_after_bind(); });
  const std::unique_ptr<httplib::Server, void (*)(httplib::Server*)> stop_plain(
      &plain, [](httplib::Server* server) { server->stop(); });
  server.routes().Get("/bundle.zip", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kBundle, "application/zip");
  });
  server.start();
  auto client = client_for(server);

  RecordingSink events;
  const auto bundle = download_bundle(*client, server.url("/redirect/10"), events);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(bundle->size(), kBundle.size());
  EXPECT_EQ(events.events(),
            (std::vector<RecordedEvent>{status("Скачивание лаунчера..."), progress(50)}));

  const std::string to_http =
      "/redirect-to?location=http://127.0.0.1:" + std::to_string(plain_port) + "/bundle.zip";
  for (const std::string path : {"/redirect/11", "/loop", to_http.c_str()}) {
    RecordingSink refused;
    const auto result = download_bundle(*client, server.url(path), refused);
    ASSERT_FALSE(result) << path;
    EXPECT_TRUE(result.error().starts_with("Ошибка загрузки лаунчера: ")) << result.error();
    EXPECT_GT(result.error().size(), std::string("Ошибка загрузки лаунчера: ").size());
    EXPECT_TRUE(refused.events().empty()) << path;
  }
}

TEST(BundleDownload, TimeLimitCoversTheHeadAndTheWholeBody) {
  TempFolder temp;
  TestServer server(temp.path());
  server.routes().Get("/slow-head.zip",
                      [&server](const httplib::Request&, httplib::Response& response) {
                        wait_unless_stopping(server, 10s);
                        response.set_content(kBundle, "application/zip");
                      });
  server.routes().Get("/stalled.zip",
                      [&server](const httplib::Request&, httplib::Response& response) {
                        response.set_content_provider(
                            kBundle.size(), "application/zip",
                            [&server](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                              if (offset == 0)
                                return sink.write(kBundle.data(), 100);
                              wait_unless_stopping(server, 10s);
                              return false;
                            });
                      });
  server.start();
  // Long enough for a loaded machine to hand over the head and the first bytes.
  auto client = client_for(server, 3s);

  RecordingSink head_events;
  const auto head = download_bundle(*client, server.url("/slow-head.zip"), head_events);
  ASSERT_FALSE(head);
  EXPECT_TRUE(head.error().starts_with("Ошибка загрузки лаунчера: ")) << head.error();
  EXPECT_TRUE(head_events.events().empty());

  RecordingSink body_events;
  const auto body = download_bundle(*client, server.url("/stalled.zip"), body_events);
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().starts_with("Ошибка загрузки: ")) << body.error();
  EXPECT_EQ(body_events.events(),
            (std::vector<RecordedEvent>{status("Скачивание лаунчера..."), progress(14)}));
}

TEST(BundleDownload, CertificatesAreVerified) {
  TempFolder temp;
  TestServer server(temp.path());
  server.routes().Get("/bundle.zip", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kBundle, "application/zip");
  });
  server.start();
  // Without the test CA the server is a stranger.
  auto client = make_http_client({20s, std::nullopt});
  ASSERT_TRUE(client);
  RecordingSink events;
  const auto bundle = download_bundle(**client, server.url("/bundle.zip"), events);
  ASSERT_FALSE(bundle);
  EXPECT_TRUE(bundle.error().starts_with("Ошибка загрузки лаунчера: ")) << bundle.error();
}

TEST(HttpClient, ExtraCaFileMustHoldACertificate) {
  TempFolder temp;
  const auto missing = make_http_client({1s, (temp.path() / "missing.pem").string()});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing.pem"), std::string::npos) << missing.error();
  testing::write_file(temp.path() / "empty.pem", "not a certificate\n");
  EXPECT_FALSE(make_http_client({1s, (temp.path() / "empty.pem").string()}));
}

TEST(VersionQuery, OnlyAStringVersionInASuccessfulJsonAnswerCounts) {
  TempFolder temp;
  TestServer server(temp.path());
  std::mutex mutex;
  std::vector<std::string> stamps;
  const auto answer = [&](int code, std::string body) {
    return [&, code, body](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard lock(mutex);
        stamps.push_back(request.get_param_value("t"));
      }
      response.status = code;
      response.set_content(body, "application/json");
    };
  };
  server.routes().Get("/ok", answer(200, R"({"version":"2.0.1"})"));
  server.routes().Get("/empty", answer(200, R"({"version":""})"));
  server.routes().Get("/number", answer(200, R"({"version":201})"));
  server.routes().Get("/text", answer(200, "version 2.0.1"));
  server.routes().Get("/missing", answer(404, R"({"version":"2.0.1"})"));
  server.routes().Get("/moved", [&](const httplib::Request& request, httplib::Response& response) {
    answer(200, "")(request, response);
    response.set_redirect(server.url("/target"), 302);
  });
  server.routes().Get("/target", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"version":"2.0.2"})", "application/json");
  });
  server.start();
  auto client = client_for(server);

  const struct {
    std::string path;
    std::optional<std::string> version;
  } cases[] = {
      {"/ok", "2.0.1"},           {"/empty", ""},
      {"/number", std::nullopt},  {"/text", std::nullopt},
      {"/missing", std::nullopt}, {"/moved", "2.0.2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fetch_launcher_version(*client, server.url(c.path)).version, c.version) << c.path;

  // Nothing listens there: no version, no error.
  EXPECT_EQ(fetch_launcher_version(*client, "https://127.0.0.1:1/api/launcher-version").version,
            std::nullopt);

  // Each query carries the current time in milliseconds.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::lock_guard lock(mutex);
  ASSERT_EQ(stamps.size(), 6u);
  for (const std::string& stamp : stamps) {
    ASSERT_FALSE(stamp.empty());
    ASSERT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
    EXPECT_LT(std::abs(std::stoll(stamp) - now), 60'000) << stamp;
  }
}

}  // namespace
}  // namespace korvalis::install
