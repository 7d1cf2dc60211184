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

// The leading "PK" is what gets this past the zip check; the rest is filler and no real archive.
// The round size keeps the progress values easy to work out: 300 bytes are 30 percent, so 10 + 12
// = 22.
const std::string kBundle = "PK\x03\x04" + std::string(996, 'z');  // 1,000 bytes
// Retries in milliseconds rather than seconds.
const RetryLimits kQuickRetries{.first_wait = 1ms};

// Makes a client that accepts the test server's certificate through its CA file. `limit` bounds
// the wait for the head, or the whole request under BodyTimeLimit::Total; `stall_limit` bounds the
// silence within a body under BodyTimeLimit::Stall. The defaults are long enough not to matter to
// tests that aren't about time.
std::unique_ptr<HttpClient> client_for(const TestServer& server,
                                       std::chrono::milliseconds limit = 20s,
                                       std::chrono::milliseconds stall_limit = 60s) {
  auto client = make_http_client({limit, server.ca_file(), stall_limit});
  EXPECT_TRUE(client) << client.error();
  return std::move(*client);
}

// Keeps what one response brings, for the client's own contract.
class RecordingReceiver final : public ResponseReceiver {
 public:
  // Heads are collected in a list rather than overwritten, so a test can tell whether a redirect's
  // head was handed over besides the final one.
  bool accept_head(const ResponseHead& head) override {
    heads.push_back(head);
    return true;
  }
  // The span only views the chunk, so its bytes are copied into `body` here.
  bool receive_chunk(std::span<const char> chunk) override {
    body.append(chunk.data(), chunk.size());
    return true;
  }

  std::vector<ResponseHead> heads;
  std::string body;
};

// Requests a body the way a bundle is requested: it may take any time in total as long as data
// keeps coming.
HttpRequest bundle_request_for(std::string url, std::vector<HeaderField> headers = {}) {
  return {std::move(url), std::move(headers), BodyTimeLimit::Stall};
}

// Serves `pieces` one after the other, 50 ms apart, so that each arrives as its own chunk.
void serve_in_pieces(httplib::Response& response, std::vector<std::string> pieces,
                     bool announce_length) {
  std::size_t total = 0;
  for (const std::string& piece : pieces)
    total += piece.size();
  // The position is shared because httplib calls the provider after this function has returned,
  // and because copies of the lambda must all advance the same counter. `pieces` is captured by
  // value for the same reason of lifetime.
  auto next = std::make_shared<std::size_t>(0);
  auto write_next = [pieces, next](httplib::DataSink& sink) {
    // The first piece goes out at once; the pause before each later one keeps it from being joined
    // with the piece before.
    if (*next > 0)
      std::this_thread::sleep_for(50ms);
    const std::string& piece = pieces[(*next)++];
    return sink.write(piece.data(), piece.size());
  };
  if (announce_length) {
    // The offset is ignored, since each call sends the next whole piece. httplib stops calling
    // once `total` bytes are out, which is exactly after the last piece, so the index does not run
    // past the end.
    response.set_content_provider(total, "application/zip",
                                  [write_next](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    return write_next(sink);
                                  });
  } else {
    // Without a length the end has to be signalled, so the provider is called once more after the
    // last piece and closes the body with done(). This check must come before write_next, which
    // would otherwise index past the pieces.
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
    // Pieces of 300, 300 and 400 bytes bring the received count to 300, 600 and 1000, hence the
    // progress values 22, 34 and 50 expected below.
    serve_in_pieces(response,
                    {kBundle.substr(0, 300), kBundle.substr(300, 300), kBundle.substr(600)}, true);
  });
  server.routes().Get("/same.zip", [](const httplib::Request&, httplib::Response& response) {
    // After one byte and after two the share of 40 is still below 1 (0.04 and 0.08), so both
    // chunks give 10. The remaining 998 bytes lead to 50.
    serve_in_pieces(response, {kBundle.substr(0, 1), kBundle.substr(1, 1), kBundle.substr(2)},
                    true);
  });
  server.start();
  auto client = client_for(server);

  RecordingSink events;
  const auto bundle = download_bundle(*client, server.url("/bundle.zip"), events, kQuickRetries);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(std::string(bundle->begin(), bundle->end()), kBundle);
  EXPECT_EQ(events.events(),
            (std::vector<RecordedEvent>{status("Скачивание лаунчера..."), progress(22),
                                        progress(34), progress(50)}));

  // Chunks that leave the value where it was still give an event each; the same client
  // serves a second request.
  RecordingSink same;
  ASSERT_TRUE(download_bundle(*client, server.url("/same.zip"), same, kQuickRetries));
  EXPECT_EQ(same.events(), (std::vector<RecordedEvent>{status("Скачивание лаунчера..."),
                                                       progress(10), progress(10), progress(50)}));
}

TEST(BundleDownload, BodyWithoutAnnouncedLengthGivesNoProgress) {
  TempFolder temp;
  TestServer server(temp.path());
  server.routes().Get("/bundle.zip", [](const httplib::Request&, httplib::Response& response) {
    // Sent chunked, so the client has no total to divide by. The status must still appear and the
    // body must still arrive whole.
    serve_in_pieces(response, {kBundle.substr(0, 400), kBundle.substr(400)}, false);
  });
  server.start();
  auto client = client_for(server);
  RecordingSink events;
  const auto bundle = download_bundle(*client, server.url("/bundle.zip"), events, kQuickRetries);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(bundle->size(), kBundle.size());
  EXPECT_EQ(events.events(), std::vector<RecordedEvent>{status("Скачивание лаунчера...")});
}

TEST(BundleDownload, RefusalsAndBodiesThatAreNoZipFailWithTheirTexts) {
  TempFolder temp;
  TestServer server(temp.path());
  // Longer than 200 bytes, so the error has to cut it. The part before the dots takes 90 bytes,
  // with two for each Cyrillic letter, so the cut falls among the dots and html.substr(0, 200) is
  // still valid UTF-8.
  const std::string html =
      "<!DOCTYPE html><html><head><title>Технические работы</title></head><body>" +
      std::string(200, '.') + "</body></html>";
  // The body starts with "PK" on purpose: the status alone must decide, before the bytes are
  // looked at.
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

  // The events show how far each download got. A 404 ends it at once with no event; the HTML page
  // passes the status check and arrives in full, so it reports 50 before its bytes are rejected;
  // the empty body brings no chunk and so no progress.
  const struct {
    std::string path;
    std::string error;
    std::vector<RecordedEvent> events;
  } cases[] = {
      {"/missing.zip", "Сервер вернул ошибку: 404 Not Found", {}},
      // A server error is tried five times more before it ends the download.
      {"/odd.zip", "Сервер вернул ошибку: 599 <unknown status code>",
       std::vector<RecordedEvent>(5, status("Сервер занят, повторяем попытку..."))},
      {"/page.zip",
       "Скачанный файл — не zip (первые байты: " + html.substr(0, 200) + "...",
       {status("Скачивание лаунчера..."), progress(50)}},
      {"/empty.zip",
       "Скачанный файл — не zip (первые байты: ...",
       {status("Скачивание лаунчера...")}},
  };
  for (const auto& c : cases) {
    // A new sink for each case keeps one download's events out of the next comparison, while the
    // client is shared, so a failed download must leave it usable.
    RecordingSink events;
    const auto bundle = download_bundle(*client, server.url(c.path), events, kQuickRetries);
    ASSERT_FALSE(bundle) << c.path;
    EXPECT_EQ(bundle.error(), c.error);
    EXPECT_EQ(events.events(), c.events) << c.path;
  }
}

// The version goes into the address percent-encoded, so that the server reads it back whole.
TEST(BundleDownload, TheVersionReachesTheServerAsItWasAnswered) {
  TempFolder temp;
  TestServer server(temp.path());
  // The handler runs on a thread of the server, so the list it shares with the test is guarded.
  std::mutex mutex;
  std::vector<std::string> versions;
  server.routes().Get("/b.zip", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    // httplib has already undone the percent-encoding here, so this is the version as a server
    // would see it.
    versions.push_back(request.get_param_value("v"));
    response.set_content(kBundle, "application/zip");
  });
  server.start();
  auto client = client_for(server);
  // Each version breaks if it is sent raw: "+" can be read as a space, "&v=1" would start a second
  // parameter, and "#" would cut off the rest of the address. The length 12 keeps the text behind
  // the NUL byte.
  const std::vector<std::string> sent = {"1.2.3", "1.2.3 beta", "1.2.3+build.7",
                                         std::string("2.0\0beta&v=1", 12), "Ω/?#%"};
  for (const std::string& version : sent) {
    RecordingSink events;
    const auto bundle = download_bundle(
        *client, bundle_request(server.url("/b.zip"), version).address, events, kQuickRetries);
    EXPECT_TRUE(bundle) << version << ": " << bundle.error();
  }
  std::lock_guard lock(mutex);
  // Equality also proves one request per version, in the order sent, with no retry in between.
  EXPECT_EQ(versions, sent);
}

TEST(BundleDownload, RedirectsAreFollowedOverHttpsOnly) {
  TempFolder temp;
  TestServer server(temp.path());
  dev::add_redirect_routes(server.routes(), "/bundle.zip");
  // Redirects to itself, so only the client's limit on redirects can end it.
  server.routes().Get("/loop", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/loop", 302);
  });
  // A plain server that would hand out the bundle, were it asked.
  httplib::Server plain;
  plain.Get("/bundle.zip", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kBundle, "application/zip");
  });
  // Binding here rather than in the thread makes the port known before the redirect address is put
  // together.
  const int plain_port = plain.bind_to_any_port("127.0.0.1");
  std::jthread plain_thread([&plain] { plain.listen_after_bind(); });
  // The deleter stops the server instead of freeing it, as `plain` lives on the stack. It is
  // declared after the thread and so destroyed first: stop() ends the listening loop, and only
  // then can the jthread's destructor join. The other way round the join would wait forever.
  const std::unique_ptr<httplib::Server, void (*)(httplib::Server*)> stop_plain(
      &plain, [](httplib::Server* server) { server->stop(); });
  server.routes().Get("/bundle.zip", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kBundle, "application/zip");
  });
  server.start();
  auto client = client_for(server);

  RecordingSink events;
  // Ten redirects still succeed and eleven, below, fail, so the two together fix the limit. The
  // redirects themselves leave no trace among the events.
  const auto bundle = download_bundle(*client, server.url("/redirect/10"), events, kQuickRetries);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(bundle->size(), kBundle.size());
  EXPECT_EQ(events.events(),
            (std::vector<RecordedEvent>{status("Скачивание лаунчера..."), progress(50)}));

  const std::string to_http =
      "/redirect-to?location=http://127.0.0.1:" + std::to_string(plain_port) + "/bundle.zip";
  // The list mixes literals with a std::string, so c_str() gives its elements one common type;
  // each is copied into `path`.
  for (const std::string path : {"/redirect/11", "/loop", to_http.c_str()}) {
    RecordingSink refused;
    const auto result = download_bundle(*client, server.url(path), refused, kQuickRetries);
    ASSERT_FALSE(result) << path;
    EXPECT_TRUE(result.error().starts_with("Ошибка загрузки лаунчера: ")) << result.error();
    // Longer than the prefix, so a reason follows it.
    EXPECT_GT(result.error().size(), std::string("Ошибка загрузки лаунчера: ").size());
    // No status means that no response was taken for the bundle, and no retry was announced
    // either.
    EXPECT_TRUE(refused.events().empty()) << path;
  }
}

// The issue's case scaled down: a body that takes longer than the head's limit, steadily.
TEST(HttpClient, TheHeadHasATimeLimitAndABundleBodyOnlyAStallLimit) {
  TempFolder temp;
  TestServer server(temp.path());
  server.routes().Get("/slow-head.zip",
                      [&server](const httplib::Request&, httplib::Response& response) {
                        // Ten seconds is far beyond the client's limit of one. The wait breaks off
                        // when the server stops, so the end of the test isn't held up by it.
                        wait_unless_stopping(server, 10s);
                        response.set_content(kBundle, "application/zip");
                      });
  // 30 pieces 100 ms apart: three seconds of steady body.
  server.routes().Get("/steady.zip", [](const httplib::Request&, httplib::Response& response) {
    // At 34 bytes a piece, 1,000 bytes take 29 full pieces and a last one of 14. With no pause
    // before the first, that makes 29 pauses, about 2.9 seconds.
    response.set_content_provider(
        kBundle.size(), "application/zip",
        [](std::size_t offset, std::size_t left, httplib::DataSink& sink) {
          if (offset > 0)
            std::this_thread::sleep_for(100ms);
          return sink.write(kBundle.data() + offset, std::min<std::size_t>(34, left));
        });
  });
  server.routes().Get("/stalled.zip",
                      [&server](const httplib::Request&, httplib::Response& response) {
                        response.set_content_provider(
                            kBundle.size(), "application/zip",
                            [&server](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                              // Announces the whole bundle but sends 100 bytes and then goes
                              // silent with the connection open, which is a stall and not an early
                              // end. Returning false afterwards gives up the response.
                              if (offset == 0)
                                return sink.write(kBundle.data(), 100);
                              wait_unless_stopping(server, 10s);
                              return false;
                            });
                      });
  server.start();
  // One second for the head, half a second of silence in the body. The steady body pauses for 100
  // ms, well under the stall limit, yet lasts almost three times the head's limit.
  auto client = client_for(server, 1s, 500ms);

  RecordingReceiver slow_head;
  const auto head = client->get(bundle_request_for(server.url("/slow-head.zip")), slow_head);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().stage, TransferStage::BeforeHead);
  EXPECT_EQ(head.error().description, "No response within 1000 milliseconds");

  RecordingReceiver steady;
  const auto flowed = client->get(bundle_request_for(server.url("/steady.zip")), steady);
  ASSERT_TRUE(flowed) << flowed.error().description;
  EXPECT_EQ(steady.body, kBundle);

  // The version query keeps its limit on the whole request.
  RecordingReceiver whole;
  // The same address as before, so only the kind of limit differs. The head arrives in time and
  // the second runs out between pieces, which is why the failure belongs to the body.
  const auto limited = client->get({server.url("/steady.zip"), {}, BodyTimeLimit::Total}, whole);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().stage, TransferStage::Body);

  RecordingReceiver stalled;
  const auto stall = client->get(bundle_request_for(server.url("/stalled.zip")), stalled);
  ASSERT_FALSE(stall);
  EXPECT_EQ(stall.error().stage, TransferStage::Body);
  EXPECT_EQ(stall.error().description, "No data received for 500 milliseconds");
  // What came before the stall has already reached the receiver, so a caller can go on from byte
  // 100.
  EXPECT_EQ(stalled.body, kBundle.substr(0, 100));
}

// What resuming needs of the client: its headers sent, also after a redirect, and the final
// response's fields handed back, never a redirect's.
TEST(HttpClient, SendsTheRequestsHeadersAndReturnsTheFieldsResumingNeeds) {
  TempFolder temp;
  TestServer server(temp.path());
  std::mutex mutex;
  std::vector<std::vector<std::string>> seen;
  server.routes().Get(
      "/moved.zip", [&](const httplib::Request& request, httplib::Response& response) {
        {
          std::lock_guard lock(mutex);
          // Recorded at both stops of the redirect, so that a header lost on the way to the second
          // address would show as an empty string.
          seen.push_back({request.get_header_value("Range"), request.get_header_value("If-Range"),
                          request.get_header_value("Cache-Control")});
        }
        // Differs from the ETag of the final response, so a field taken from the redirect would
        // fail the comparison below.
        response.set_header("ETag", "\"redirect\"");
        response.set_redirect("/part.zip", 302);
      });
  server.routes().Get(
      "/part.zip", [&](const httplib::Request& request, httplib::Response& response) {
        {
          std::lock_guard lock(mutex);
          seen.push_back({request.get_header_value("Range"), request.get_header_value("If-Range"),
                          request.get_header_value("Cache-Control")});
        }
        // httplib has parsed the Range header itself and would try to apply "600-" to the body
        // below, which is already the part and holds only 400 bytes.
        const_cast<httplib::Request&>(request).ranges.clear();  // answered here, not by the library
        response.status = 206;
        response.set_header("ETag", "\"part\"");
        response.set_header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
        response.set_header("Date", "Mon, 07 Nov 1994 08:49:37 GMT");
        response.set_header("Content-Range", "bytes 600-999/1000");
        response.set_header("Retry-After", "7");
        response.set_content(kBundle.substr(600), "application/zip");
      });
  server.start();
  auto client = client_for(server);

  const std::vector<HeaderField> headers{
      {"Range", "bytes=600-"}, {"If-Range", "\"part\""}, {"Cache-Control", "no-cache"}};
  RecordingReceiver receiver;
  const auto got = client->get(bundle_request_for(server.url("/moved.zip"), headers), receiver);
  ASSERT_TRUE(got) << got.error().description;
  ASSERT_EQ(receiver.heads.size(), 1u);
  EXPECT_EQ(receiver.heads[0].status, 206);
  // The length is that of this response, 1000 - 600 = 400, not of the whole file, which appears
  // only in Content-Range.
  EXPECT_EQ(receiver.heads[0].announced_length, 400u);
  // The fields come back as the text that was sent: the ETag keeps its quotes, and the dates and
  // the range are not parsed.
  EXPECT_EQ(receiver.heads[0].fields,
            (ResponseFields{"\"part\"", "Sun, 06 Nov 1994 08:49:37 GMT",
                            "Mon, 07 Nov 1994 08:49:37 GMT", "bytes 600-999/1000", "7"}));
  EXPECT_EQ(receiver.body, kBundle.substr(600));
  const std::vector<std::string> sent{"bytes=600-", "\"part\"", "no-cache"};
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{sent, sent}));

  // A header value cannot smuggle in a header of its own.
  RecordingReceiver refused;
  // A line break inside a value would end the header and begin another, so the client has to
  // refuse the request before anything is sent. The unchanged count of two in `seen` confirms that
  // nothing reached the server.
  const auto smuggled = client->get(
      bundle_request_for(server.url("/part.zip"), {{"If-Range", "\"x\"\r\nX-Evil: 1"}}), refused);
  ASSERT_FALSE(smuggled);
  EXPECT_EQ(smuggled.error().stage, TransferStage::BeforeHead);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(BundleDownload, CertificatesAreVerified) {
  TempFolder temp;
  TestServer server(temp.path());
  server.routes().Get("/bundle.zip", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kBundle, "application/zip");
  });
  server.start();
  // Without the test CA the server is a stranger.
  auto client = make_http_client({20s, std::nullopt, 60s});
  ASSERT_TRUE(client);
  RecordingSink events;
  const auto bundle = download_bundle(**client, server.url("/bundle.zip"), events, kQuickRetries);
  ASSERT_FALSE(bundle);
  EXPECT_TRUE(bundle.error().starts_with("Ошибка загрузки лаунчера: ")) << bundle.error();
}

// The environment's proxy is curl's own: nothing listens at the proxy's address, so a download
// that ignored it would succeed.
TEST(HttpClient, TakesTheProxyOfTheEnvironmentAsCurlDoes) {
  TempFolder temp;
  TestServer server(temp.path());
  // Counted on the server's threads and read on the test's, hence atomic.
  std::atomic<int> requests{0};
  server.routes().Get("/b.zip", [&requests](const httplib::Request&, httplib::Response& response) {
    ++requests;
    response.set_content(kBundle, "application/zip");
  });
  server.start();
  // Makes a new client for each download, so the variables set just before it count whether they
  // are read when the client is made or when it is used.
  const auto download = [&] {
    RecordingSink events;
    return download_bundle(*client_for(server), server.url("/b.zip"), events, kQuickRetries);
  };
  for (const char* bypass : {"no_proxy", "NO_PROXY"})
    unsetenv(bypass);  // a machine's own exceptions would let the first request pass
  // curl takes the scheme's own variable in lower or upper case and falls back to ALL_PROXY, so
  // each name is tried with the others left as the machine has them.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
    setenv(name, "http://127.0.0.1:1", 1);
    const auto through_proxy = download();
    // Exempts the server's address while the proxy stays set, so the second download shows that
    // the proxy alone made the first one fail.
    setenv("NO_PROXY", "127.0.0.1", 1);
    const auto bypassed = download();
    // The environment belongs to the whole process, so both variables go before the assertions: a
    // failed ASSERT returns at once and would leave them set for later tests.
    unsetenv("NO_PROXY");
    unsetenv(name);
    ASSERT_FALSE(through_proxy) << name;
    EXPECT_TRUE(through_proxy.error().starts_with("Ошибка загрузки лаунчера: "))
        << through_proxy.error();
    EXPECT_TRUE(bypassed) << name << ": " << bypassed.error();
  }
  // One request for each of the three names, the bypassed one. A higher count would mean that a
  // download had gone past its proxy.
  EXPECT_EQ(requests, 3);
}

TEST(HttpClient, ExtraCaFileMustHoldACertificate) {
  TempFolder temp;
  // The error has to name the file, so that a wrong path can be told from other failures.
  const auto missing = make_http_client({1s, (temp.path() / "missing.pem").string(), 1s});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing.pem"), std::string::npos) << missing.error();
  // This file exists and can be read, so it is the missing certificate that must be noticed when
  // the client is made, not at the first request.
  testing::write_file(temp.path() / "empty.pem", "not a certificate\n");
  EXPECT_FALSE(make_http_client({1s, (temp.path() / "empty.pem").string(), 1s}));
}

TEST(VersionQuery, OnlyAStringVersionInASuccessfulJsonAnswerCounts) {
  TempFolder temp;
  TestServer server(temp.path());
  std::mutex mutex;
  std::vector<std::string> stamps;
  // Builds a handler that notes the query's time stamp and then gives a fixed answer. `code` and
  // `body` are copied because they end with this call, long before a request comes; the mutex and
  // the list are the test's own and shared by reference.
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
  // The body is a valid announcement, so this shows that the status is checked before the version
  // is believed.
  server.routes().Get("/missing", answer(404, R"({"version":"2.0.1"})"));
  server.routes().Get("/trailing", answer(200, R"({"version":"2.0.1"};)"));
  server.routes().Get("/missing-broken", answer(404, R"({"version":"2.0.1")"));
  // The connection ends in the middle of the object.
  server.routes().Get("/cut", [&](const httplib::Request& request, httplib::Response& response) {
    // Used here only to record the stamp; the body it sets is replaced below.
    answer(200, "")(request, response);
    const std::string part = R"({"version":"2.0.1","sha256":"ab)";
    response.set_header("Connection", "close");
    // Announces 100 bytes but delivers the 31 of `part`. The second call has a nonzero offset and
    // returns false, which ends the response short of its length.
    response.set_content_provider(100, "application/json",
                                  [part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    return offset == 0 && sink.write(part.data(), part.size());
                                  });
  });
  server.routes().Get("/moved", [&](const httplib::Request& request, httplib::Response& response) {
    answer(200, "")(request, response);
    response.set_redirect(server.url("/target"), 302);
  });
  // Records no stamp, so a redirected query still counts once. Its version differs from the others
  // to prove that the answer came from here.
  server.routes().Get("/target", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"version":"2.0.2"})", "application/json");
  });
  server.start();
  auto client = client_for(server);

  // `damaged` separates an answer that broke from one that simply names no version. "/text" has no
  // object at all and so isn't damaged, unlike "/trailing", whose object is complete but followed
  // by a semicolon.
  const struct {
    std::string path;
    std::optional<std::string> version;
    bool damaged = false;
  } cases[] = {
      {"/ok", "2.0.1"},
      {"/empty", ""},
      {"/number", std::nullopt},
      {"/text", std::nullopt},
      {"/missing", std::nullopt},
      {"/moved", "2.0.2"},
      // An object that goes on or breaks off is damaged; an error status stays best effort.
      {"/trailing", std::nullopt, true},
      {"/cut", std::nullopt, true},
      {"/missing-broken", std::nullopt},
  };
  for (const auto& c : cases) {
    const BundleAnnouncement announcement = fetch_launcher_version(*client, server.url(c.path));
    EXPECT_EQ(announcement.version, c.version) << c.path;
    EXPECT_EQ(announcement.damaged, c.damaged) << c.path;
  }

  // Nothing listens there: no version, no error.
  EXPECT_EQ(fetch_launcher_version(*client, "https://127.0.0.1:1/api/launcher-version").version,
            std::nullopt);

  // Each query carries the current time in milliseconds.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::lock_guard lock(mutex);
  // One stamp for each of the nine cases, so a query that was repeated, even after a damaged
  // answer, would show here. The address nobody listens at adds none.
  ASSERT_EQ(stamps.size(), 9u);
  for (const std::string& stamp : stamps) {
    ASSERT_FALSE(stamp.empty());
    // Checked first, and fatally, because stoll would throw on text without a number and would
    // quietly stop at the first character that isn't a digit.
    ASSERT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
    // `now` is taken after the queries, so the stamps lie slightly before it; a minute either way
    // allows for a slow run.
    EXPECT_LT(std::abs(std::stoll(stamp) - now), 60'000) << stamp;
  }
}

}  // namespace
}  // namespace korvalis::install
