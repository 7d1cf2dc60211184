// The request log around the installation's client: what each request asked and how it ended,
// passed through unchanged to the download.
#include "core/install/download/logged_http_client.hpp"

#include <gtest/gtest.h>

#include "tests/support/core_path.hpp"
#include "tests/support/temp_folder.hpp"

namespace korvalis::install {
namespace {

// Answers every request with `head` and `chunks`, then `end`.
class ScriptedClient final : public HttpClient {
 public:
  std::optional<ResponseHead> head;
  std::vector<std::string> chunks;
  std::expected<void, TransferError> end;
  std::vector<std::string> urls;

  std::expected<void, TransferError> get(const HttpRequest& request,
                                         ResponseReceiver& receiver) override {
    urls.push_back(request.url);
    if (head && receiver.accept_head(*head)) {
      for (const std::string& chunk : chunks)
        if (!receiver.receive_chunk(chunk))
          break;
    }
    return end;
  }
};

class Collecting final : public ResponseReceiver {
 public:
  bool accept_head(const ResponseHead&) override { return true; }
  bool receive_chunk(std::span<const char> chunk) override {
    bytes.append(chunk.data(), chunk.size());
    return bytes.size() < stop_after;
  }
  std::string bytes;
  std::size_t stop_after = 1 << 20;
};

std::vector<std::string> logged_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  const std::string text = testing::read_file(file);
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(text.substr(start + 25, end - start - 25));  // past the time stamp
  return lines;
}

TEST(RequestLog, EachRequestWithoutItsQueryAndHowItEnded) {
  const struct {
    const char* name;
    std::optional<ResponseHead> head;
    std::expected<void, TransferError> end;
    std::size_t stop_after;
    std::vector<std::string> expected;
  } cases[] = {
      {"a resumed part that breaks",
       ResponseHead{206, 90, {.etag = "\"v1\"", .content_range = "bytes 10-99/100"}},
       std::unexpected(TransferError{TransferStage::Body, "connection reset"}),
       1 << 20,
       {"request GET https://h.test/b.zip, Range: bytes=10-, If-Range: status 206, length 90, "
        "Content-Range: bytes 10-99/100, ETag: \"v1\"",
        "request GET https://h.test/b.zip, Range: bytes=10-, If-Range: 6 bytes, broken: "
        "connection reset"}},
      {"no answer at all",
       std::nullopt,
       std::unexpected(TransferError{TransferStage::BeforeHead, "timeout"}),
       1 << 20,
       {"request GET https://h.test/b.zip, Range: bytes=10-, If-Range: failed before the "
        "answer: timeout"}},
      {"stopped by the receiver",
       ResponseHead{200, 0, {}},
       {},
       2,
       {"request GET https://h.test/b.zip, Range: bytes=10-, If-Range: status 200",
        "request GET https://h.test/b.zip, Range: bytes=10-, If-Range: 3 bytes, stopped by the "
        "installer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    auto file = platform::LogFile::create(testing::core_path(folder / "log"),
                                          platform::LogFileCreation::New);
    ASSERT_TRUE(file.has_value());
    platform::SupportLog log(std::move(*file), "", {});
    auto scripted = std::make_unique<ScriptedClient>();
    ScriptedClient& inner = *scripted;
    inner.head = c.head;
    inner.chunks = {"abc", "def"};
    inner.end = c.end;
    auto client = with_request_log(std::move(scripted), &log);
    Collecting receiver;
    receiver.stop_after = c.stop_after;
    const auto result = client->get(
        {"https://h.test/b.zip?token=secret", {{"Range", "bytes=10-"}, {"If-Range", "\"v1\""}}},
        receiver);
    // Nothing of the transfer changes on the way.
    EXPECT_EQ(result.has_value(), c.end.has_value());
    EXPECT_EQ(inner.urls, std::vector<std::string>{"https://h.test/b.zip?token=secret"});
    EXPECT_EQ(logged_lines(folder / "log"), c.expected);
  }
}

TEST(RequestLog, OffLeavesTheClientAsItIs) {
  auto scripted = std::make_unique<ScriptedClient>();
  HttpClient* inner = scripted.get();
  platform::SupportLog off;
  EXPECT_EQ(with_request_log(std::move(scripted), &off).get(), inner);
  EXPECT_NE(with_request_log(std::make_unique<ScriptedClient>(), nullptr), nullptr);
}

}  // namespace
}  // namespace korvalis::install
