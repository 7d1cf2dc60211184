// The WinHTTP client against the loopback development servers that scripts/windows/test.sh
// starts on the Linux side, their CA in the prefix's root store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/install/download/http_client.hpp"
#include "core/install/download/launcher_download.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis::install {
namespace {

using testing::server_address;

// Sends requests through the client that make_http_client returns and checks what reaches a
// ResponseReceiver: one head, then the body in chunks, or an error naming the stage at which the
// transfer broke. The receiver steers the transfer by its return values and keeps what it was
// handed for the checks afterwards. Time limits belong to the client, while each request chooses
// whether its body falls under the total limit or the stall limit, so a test sets both to single
// out one.
class RecordingReceiver final : public ResponseReceiver {
 public:
  explicit RecordingReceiver(bool accept = true) : accept_(accept) {}
  bool accept_head(const ResponseHead& head) override {
    // Heads are appended, not overwritten, so a size of 1 proves that no redirect or other interim
    // response was reported as well.
    heads.push_back(head);
    return accept_;
  }
  bool receive_chunk(std::span<const char> chunk) override {
    ++chunks;
    // The explicit size matters: a zip body holds NUL bytes, and a chunk has no terminator.
    body.append(chunk.data(), chunk.size());
    return true;
  }

  std::vector<ResponseHead> heads;
  std::string body;
  int chunks = 0;

 private:
  bool accept_;
};

// Both limits default to a generous 60 seconds, so a test shortens only the one it is about. On
// failure the result is null, and each caller has to assert on it before use.
std::unique_ptr<HttpClient> client(
    std::chrono::milliseconds limit = std::chrono::seconds(60),
    std::chrono::milliseconds stall_limit = std::chrono::seconds(60)) {
  auto made = make_http_client(
      {.request_time_limit = limit, .extra_ca_file = std::nullopt, .stall_limit = stall_limit});
  // EXPECT, because ASSERT returns without a value and so can't be used in a function that returns
  // one.
  EXPECT_TRUE(made) << (made ? "" : made.error());
  return made ? std::move(*made) : nullptr;
}

const std::string kBundlePath = "/launcher/launcher-bundle.zip";

// A request as the version query makes it: one limit on the whole.
HttpRequest whole(std::string url) {
  return {std::move(url), {}, BodyTimeLimit::Total};
}

TEST(WinHttpClient, AnnouncedBodyArrivesWhole) {
  auto http = client();
  ASSERT_TRUE(http);
  RecordingReceiver receiver;
  const auto got = http->get(whole(server_address("KORVALIS_TEST_SERVER") + kBundlePath), receiver);
  ASSERT_TRUE(got) << got.error().description;
  ASSERT_EQ(receiver.heads.size(), 1u);
  EXPECT_EQ(receiver.heads[0].status, 200);
  // The announced length must match the bytes received, so a body cut short would fail here.
  EXPECT_EQ(receiver.heads[0].announced_length, receiver.body.size());
  // Zip files start with the letters PK, which tells the bundle from an error page.
  EXPECT_TRUE(receiver.body.starts_with("PK"));

  // The same client serves the next request, with a query.
  EXPECT_EQ(fetch_launcher_version(*http,
                                   server_address("KORVALIS_TEST_SERVER") + "/api/launcher-version")
                .version,
            "1.0.0");
}

TEST(WinHttpClient, ChunkedBodyAnnouncesNoLengthAndComesInPieces) {
  auto http = client();
  ASSERT_TRUE(http);
  RecordingReceiver receiver;
  const auto got =
      http->get(whole(server_address("KORVALIS_TEST_SLOW_SERVER") + kBundlePath), receiver);
  ASSERT_TRUE(got) << got.error().description;
  ASSERT_EQ(receiver.heads.size(), 1u);
  // Zero stands for a length the server did not announce, not for an empty body.
  EXPECT_EQ(receiver.heads[0].announced_length, 0u);
  EXPECT_TRUE(receiver.body.starts_with("PK"));
  // More than one chunk shows that the client hands data on as it comes instead of gathering the
  // whole body first.
  EXPECT_GT(receiver.chunks, 1);
}

TEST(WinHttpClient, RefusedStatusStopsBeforeTheBody) {
  auto http = client();
  ASSERT_TRUE(http);
  RecordingReceiver receiver(false);
  const auto got =
      http->get(whole(server_address("KORVALIS_TEST_MISSING_SERVER") + kBundlePath), receiver);
  ASSERT_TRUE(got) << got.error().description;  // a stop asked for is no error
  ASSERT_EQ(receiver.heads.size(), 1u);
  EXPECT_EQ(receiver.heads[0].status, 404);
  EXPECT_TRUE(receiver.body.empty());
}

TEST(WinHttpClient, RedirectsAreFollowedOverHttpsOnlyAndAtMostTen) {
  const std::string server = server_address("KORVALIS_TEST_SERVER");
  auto http = client();
  ASSERT_TRUE(http);
  RecordingReceiver followed;
  // Ten redirects are the most allowed, so this one must still reach the bundle, and only the
  // final response's head may be seen.
  const auto got = http->get(whole(server + "/redirect/10"), followed);
  ASSERT_TRUE(got) << got.error().description;
  ASSERT_EQ(followed.heads.size(), 1u);
  EXPECT_EQ(followed.heads[0].status, 200);
  EXPECT_TRUE(followed.body.starts_with("PK"));

  // The same server over plain http would never answer; the client must not even ask.
  const std::string plain = "http" + server.substr(std::string("https").size());
  for (const std::string& path :
       {std::string("/redirect/11"), "/redirect-to?location=" + plain + kBundlePath}) {
    SCOPED_TRACE(path);
    RecordingReceiver refused;
    const auto result = http->get(whole(server + path), refused);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().stage, TransferStage::BeforeHead);
    EXPECT_FALSE(result.error().description.empty());
    EXPECT_TRUE(refused.heads.empty());
  }
}

TEST(WinHttpClient, FailuresBeforeTheHeadAndDuringTheBody) {
  const struct {
    const char* label;
    std::string url;
    std::chrono::milliseconds limit;
    TransferStage stage;
  } cases[] = {
      {"untrusted certificate", server_address("KORVALIS_TEST_UNTRUSTED_SERVER") + kBundlePath,
       std::chrono::seconds(60), TransferStage::BeforeHead},
      {"nobody listening", "https://localhost:1" + kBundlePath, std::chrono::seconds(60),
       TransferStage::BeforeHead},
      {"plain http", "http://localhost:1" + kBundlePath, std::chrono::seconds(60),
       TransferStage::BeforeHead},
      // Cut at the NUL, the address would be the bundle's: the request must not be sent.
      {"a NUL in the address",
       server_address("KORVALIS_TEST_SERVER") + kBundlePath + std::string("?v=2.0\0beta", 11),
       std::chrono::seconds(60), TransferStage::BeforeHead},
      // The slow server needs several seconds for the whole bundle.
      {"time limit in the body", server_address("KORVALIS_TEST_SLOW_SERVER") + kBundlePath,
       std::chrono::milliseconds(1500), TransferStage::Body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The limit is fixed when a client is made, so each case needs its own.
    auto http = client(c.limit);
    ASSERT_TRUE(http);
    RecordingReceiver receiver;
    const auto got = http->get(whole(c.url), receiver);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().stage, c.stage);
    EXPECT_FALSE(got.error().description.empty());
  }
}

// The slow server takes seconds for its body, but never half a second without a byte.
TEST(WinHttpClient, ABundleBodyHasAStallLimitInsteadOfTheWholeRequestsLimit) {
  // The 1.5 seconds that break off the slow body under BodyTimeLimit::Total must not count here;
  // only a gap of 2 seconds without data may end it.
  auto http = client(std::chrono::milliseconds(1500), std::chrono::seconds(2));
  ASSERT_TRUE(http);
  RecordingReceiver steady;
  const auto got = http->get(
      {server_address("KORVALIS_TEST_SLOW_SERVER") + kBundlePath, {}, BodyTimeLimit::Stall},
      steady);
  ASSERT_TRUE(got) << got.error().description;
  EXPECT_TRUE(steady.body.starts_with("PK"));

  // The limits are the other way round: with 60 seconds for the whole, only the half-second stall
  // limit can end this request soon.
  auto impatient = client(std::chrono::seconds(60), std::chrono::milliseconds(500));
  ASSERT_TRUE(impatient);
  RecordingReceiver stalled;
  const auto stall = impatient->get(
      {server_address("KORVALIS_TEST_SERVER") + "/faults/stall-at-1000" + kBundlePath,
       {},
       BodyTimeLimit::Stall},
      stalled);
  ASSERT_FALSE(stall);
  EXPECT_EQ(stall.error().stage, TransferStage::Body);
  // Bytes that came before the stall still reach the receiver although the request fails, so a
  // partial body is not lost.
  EXPECT_EQ(stalled.body.size(), 1000u);
}

// What resuming needs of the client: its headers sent, the final response's fields returned.
TEST(WinHttpClient, SendsTheRequestsHeadersAndReturnsTheFieldsResumingNeeds) {
  // The bundle request and the later "/seen" query share this prefix, so the second can report on
  // the first.
  const std::string faults =
      server_address("KORVALIS_TEST_SERVER") + "/faults/weak-etag+last-modified";
  auto http = client();
  ASSERT_TRUE(http);
  RecordingReceiver part;
  const std::vector<HeaderField> headers{{"Range", "bytes=100-"}, {"Cache-Control", "no-cache"}};
  const auto got = http->get({faults + kBundlePath, headers, BodyTimeLimit::Stall}, part);
  ASSERT_TRUE(got) << got.error().description;
  ASSERT_EQ(part.heads.size(), 1u);
  const ResponseHead& head = part.heads[0];
  EXPECT_EQ(head.status, 206);
  ASSERT_TRUE(head.fields.content_range);
  EXPECT_TRUE(head.fields.content_range->starts_with("bytes 100-")) << *head.fields.content_range;
  // For a 206 the announced length is that of the part sent, not of the whole file.
  EXPECT_EQ(head.announced_length, part.body.size());
  EXPECT_TRUE(head.fields.date && head.fields.last_modified);
  EXPECT_EQ(head.fields.etag, std::nullopt);  // the script sends Last-Modified in its place

  RecordingReceiver busy;
  ASSERT_TRUE(http->get(whole(server_address("KORVALIS_TEST_SERVER") +
                              "/faults/busy-once+no-validators" + kBundlePath),
                        busy));
  ASSERT_EQ(busy.heads.size(), 1u);
  EXPECT_EQ(busy.heads[0].status, 503);
  // The field is passed on as the text the server sent, not as a number.
  EXPECT_EQ(busy.heads[0].fields.retry_after, "1");

  RecordingReceiver seen;
  ASSERT_TRUE(http->get(whole(faults + "/seen"), seen));
  const auto requests = nlohmann::json::parse(seen.body);
  // Exactly one entry: neither the busy request, which went to another prefix, nor the "/seen"
  // query itself is listed.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["range"], "bytes=100-");
  EXPECT_EQ(requests[0]["cache_control"], "no-cache");
}

}  // namespace
}  // namespace korvalis::install
