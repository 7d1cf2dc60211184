// The WinHTTP client against the loopback development servers that scripts/windows/test.sh
// starts on the Linux side, their CA in the prefix's root store.
#include <gtest/gtest.h>

#include "core/install/download/http_client.hpp"
#include "core/install/download/launcher_download.hpp"
#include "tests/windows/support/windows_test_support.hpp"

namespace korvalis::install {
namespace {

using testing::server_address;

class RecordingReceiver final : public ResponseReceiver {
 public:
  explicit RecordingReceiver(bool accept = true) : accept_(accept) {}
  bool accept_head(const ResponseHead& head) override {
    heads.push_back(head);
    return accept_;
  }
  void receive_chunk(std::span<const char> chunk) override {
    ++chunks;
    body.append(chunk.data(), chunk.size());
  }

  std::vector<ResponseHead> heads;
  std::string body;
  int chunks = 0;

 private:
  bool accept_;
};

std::unique_ptr<HttpClient> client(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto made = make_http_client({.request_time_limit = limit, .extra_ca_file = std::nullopt});
  EXPECT_TRUE(made) << (made ? "" : made.error());
  return made ? std::move(*made) : nullptr;
}

const std::string kBundlePath = "/launcher/launcher-bundle.zip";

TEST(WinHttpClient, AnnouncedBodyArrivesWhole) {
  auto http = client();
  ASSERT_TRUE(http);
  RecordingReceiver receiver;
  const auto got = http->get(server_address("KORVALIS_TEST_SERVER") + kBundlePath, receiver);
  ASSERT_TRUE(got) << got.error().description;
  ASSERT_EQ(receiver.heads.size(), 1u);
  EXPECT_EQ(receiver.heads[0].status, 200);
  EXPECT_EQ(receiver.heads[0].announced_length, receiver.body.size());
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
  const auto got = http->get(server_address("KORVALIS_TEST_SLOW_SERVER") + kBundlePath, receiver);
  ASSERT_TRUE(got) << got.error().description;
  ASSERT_EQ(receiver.heads.size(), 1u);
  EXPECT_EQ(receiver.heads[0].announced_length, 0u);
  EXPECT_TRUE(receiver.body.starts_with("PK"));
  EXPECT_GT(receiver.chunks, 1);
}

TEST(WinHttpClient, RefusedStatusStopsBeforeTheBody) {
  auto http = client();
  ASSERT_TRUE(http);
  RecordingReceiver receiver(false);
  const auto got =
      http->get(server_address("KORVALIS_TEST_MISSING_SERVER") + kBundlePath, receiver);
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
  const auto got = http->get(server + "/redirect/10", followed);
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
    const auto result = http->get(server + path, refused);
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
    auto http = client(c.limit);
    ASSERT_TRUE(http);
    RecordingReceiver receiver;
    const auto got = http->get(c.url, receiver);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().stage, c.stage);
    EXPECT_FALSE(got.error().description.empty());
  }
}

}  // namespace
}  // namespace korvalis::install
