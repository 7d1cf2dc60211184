// The pure rules of the download: addresses, status texts, progress values, error texts.
#include "core/install/download/download_rules.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/install/download/bundle_announcement.hpp"
#include "core/install/download/http_status.hpp"

namespace korvalis::install {
namespace {

TEST(DownloadRules, AddressesCarryTheTimeStampAndTheVersionWithTheRightSeparator) {
  const auto addresses = server_addresses("https://updates.example");
  EXPECT_EQ(addresses.version, "https://updates.example/api/launcher-version");
  EXPECT_EQ(addresses.bundle, "https://updates.example/launcher/launcher-bundle.zip");

  EXPECT_EQ(version_query_address(addresses.version, 1700000000123),
            "https://updates.example/api/launcher-version?t=1700000000123");
  // An address that already has a query gets "&" instead of "?", and a stamp of 0 is still written
  // out.
  EXPECT_EQ(version_query_address("https://h/v?channel=beta", 0), "https://h/v?channel=beta&t=0");

  // No version leaves the address untouched and gives the general status text, while an empty
  // version still counts as one and adds a bare "?v=". The case with the NUL byte passes its
  // length, 9, because a string built from the literal alone would end after "2/".
  const struct {
    std::string address;
    std::optional<std::string> version;
    std::string status_text;
    std::string final_address;
  } cases[] = {
      {"https://h/b.zip", std::nullopt, "Загрузка лаунчера с сервера...", "https://h/b.zip"},
      {"https://h/b.zip", "2.4.1", "Загрузка KORVALIS Launcher 2.4.1...",
       "https://h/b.zip?v=2.4.1"},
      {"https://h/b.zip", "", "Загрузка KORVALIS Launcher ...", "https://h/b.zip?v="},
      {"https://h/b.zip?x=1", "2.4.1", "Загрузка KORVALIS Launcher 2.4.1...",
       "https://h/b.zip?x=1&v=2.4.1"},
      // Every byte outside the unreserved set is percent-encoded; the status shows it as is.
      {"https://h/b.zip", "1 beta&x", "Загрузка KORVALIS Launcher 1 beta&x...",
       "https://h/b.zip?v=1%20beta%26x"},
      {"https://h/b.zip", "1.2.3+build.7", "Загрузка KORVALIS Launcher 1.2.3+build.7...",
       "https://h/b.zip?v=1.2.3%2Bbuild.7"},
      {"https://h/b.zip", "A-z_0.9~", "Загрузка KORVALIS Launcher A-z_0.9~...",
       "https://h/b.zip?v=A-z_0.9~"},
      {"https://h/b.zip", std::string("2/\0%#?=\xD0\xB1", 9),
       "Загрузка KORVALIS Launcher " + std::string("2/\0%#?=\xD0\xB1", 9) + "...",
       "https://h/b.zip?v=2%2F%00%25%23%3F%3D%D0%B1"},
  };
  for (const auto& c : cases) {
    const BundleRequest request = bundle_request(c.address, c.version);
    EXPECT_EQ(request.status_text, c.status_text);
    EXPECT_EQ(request.address, c.final_address);
  }
}

TEST(DownloadRules, TimeStampIsTheCurrentTimeInMilliseconds) {
  // Read before the stamp is taken, so the stamp can't be smaller as long as the clock isn't set
  // back. The upper bound leaves a minute for a slow machine.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::uint64_t stamp = current_time_stamp();
  EXPECT_GE(stamp, static_cast<std::uint64_t>(before));
  EXPECT_LT(stamp, static_cast<std::uint64_t>(before) + 60'000);
}

TEST(DownloadRules, VersionComesOnlyFromAStringMember) {
  // Only a string directly in the top-level object counts. It is handed on as it stands, so an
  // empty or padded version stays distinct from no version at all.
  const struct {
    std::string body;
    std::optional<std::string> version;
  } cases[] = {
      {R"({"version":"3.1.0","channel":"stable"})", "3.1.0"},
      {R"({"version":""})", ""},
      {R"({"version":" 3.1 "})", " 3.1 "},
      {R"({"version":310})", std::nullopt},
      {R"({"version":null})", std::nullopt},
      {R"({"data":{"version":"3.1.0"}})", std::nullopt},
      {R"(["3.1.0"])", std::nullopt},
      {"3.1.0", std::nullopt},
      {"<html>Not Found</html>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bundle_announcement(c.body).version, c.version) << c.body;
}

TEST(DownloadRules, ProgressRunsFrom10To50AndNeverPast50) {
  // The values fit 10 plus 40 times the received share, rounded down: 300 of 1000 gives 10 + 12 =
  // 22, 24 of 1000 gives 10 + 0.96 and stays at 10, and 25 of 1000 reaches 11. The largest 64-bit
  // count is there because multiplying it by 40 in 64 bits would wrap around.
  const struct {
    std::uint64_t received;
    std::uint64_t announced;
    int progress;
  } cases[] = {
      {300, 1000, 22},  {600, 1000, 34},
      {1000, 1000, 50}, {1, 1000, 10},
      {24, 1000, 10},   {25, 1000, 11},
      {1001, 1000, 50},  // more than announced
      {2000, 1000, 50}, {std::numeric_limits<std::uint64_t>::max(), 1, 50},
  };
  for (const auto& c : cases)
    EXPECT_EQ(download_progress(c.received, c.announced), c.progress) << c.received;
}

TEST(DownloadRules, StatusTextsUseTheStandardReasonPhrase) {
  EXPECT_EQ(status_with_reason(404), "404 Not Found");
  EXPECT_EQ(status_with_reason(500), "500 Internal Server Error");
  EXPECT_EQ(status_with_reason(304), "304 Not Modified");
  EXPECT_EQ(status_with_reason(451), "451 Unavailable For Legal Reasons");
  // Codes without a standard phrase keep their number and get a fixed placeholder, whichever class
  // they belong to.
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
  EXPECT_EQ(status_with_reason(299), "299 <unknown status code>");
}

TEST(DownloadRules, NotZipErrorShowsTheFirst200BytesAsText) {
  // Turns a literal into a std::string first, so that its terminating NUL is not among the bytes
  // shown.
  const auto error = [](const std::string& bytes) { return not_zip_error(bytes); };
  // The check needs both letters, in upper case, and nothing after them: one byte is too short,
  // two are enough.
  EXPECT_FALSE(looks_like_zip(std::string("P")));
  EXPECT_FALSE(looks_like_zip(std::string("pk\x03\x04")));
  EXPECT_TRUE(looks_like_zip(std::string("PK")));

  EXPECT_EQ(error(""), "Скачанный файл — не zip (первые байты: ...");
  EXPECT_EQ(error("<html>"), "Скачанный файл — не zip (первые байты: <html>...");
  // 199 ASCII bytes and a two-byte letter: the cut leaves half a letter, shown as U+FFFD.
  const std::string cut = std::string(199, 'a') + "ж tail";
  EXPECT_EQ(error(cut),
            "Скачанный файл — не zip (первые байты: " + std::string(199, 'a') + "\uFFFD...");
  // The literal is split because a hex escape takes as many hex digits as follow, and "a" and "b"
  // are hex digits. Neither 0xFF nor 0xFE can occur in UTF-8, so each becomes a U+FFFD of its own.
  EXPECT_EQ(error("\xFF\xFE"
                  "ab"),
            "Скачанный файл — не zip (первые байты: \uFFFD\uFFFDab...");
}

}  // namespace
}  // namespace korvalis::install
