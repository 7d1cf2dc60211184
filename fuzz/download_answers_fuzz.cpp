// The server's answers as arbitrary bytes: the status of a response, the version answer and a
// body that is no archive. Every text they become can be shown and sent to the page.
#include <cstring>
#include <string>

#include "core/install/download/bundle_announcement.hpp"
#include "core/install/download/download_rules.hpp"
#include "core/install/download/http_status.hpp"
#include "core/install/install_texts.hpp"
#include "core/platform/unicode.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using korvalis::fuzz::check;
namespace install = korvalis::install;
namespace texts = korvalis::install::texts;

constexpr std::string_view kBundleAddress = "https://launcher.korvalis.example/launcher/b.zip";
constexpr std::size_t kPreviewLimit = 200;

template <typename Number>
Number take(std::string_view& bytes) {
  Number value{};
  const std::size_t length = std::min(sizeof value, bytes.size());
  std::memcpy(&value, bytes.data(), length);
  bytes.remove_prefix(length);
  return value;
}

bool is_valid_utf8(std::string_view text) {
  return korvalis::platform::sanitize_utf8(text) == text;
}

void check_status(int status) {
  const std::string text = install::status_with_reason(status);
  check(text.starts_with(std::to_string(status) + " "), "the status text begins with the number");
  check(is_valid_utf8(text), "the status text is valid UTF-8");
}

void check_progress(std::uint64_t received, std::uint64_t announced) {
  if (announced == 0)
    return;
  const int progress = install::download_progress(received, announced);
  check(progress >= 10 && progress <= 50, "progress stays between 10 and 50");
}

void check_version_answer(std::string_view body) {
  const auto version = install::bundle_announcement(body).version;
  const install::BundleRequest request = install::bundle_request(kBundleAddress, version);
  check(is_valid_utf8(request.status_text), "the status text is valid UTF-8");
  if (!version) {
    check(request.address == kBundleAddress, "no version, no parameter");
    return;
  }
  check(request.address == std::string(kBundleAddress) + "?v=" + *version,
        "the version goes into the address unchanged");
  check(request.status_text == std::string(texts::kDownloadingVersionPrefix) + *version +
                                   std::string(texts::kDownloadingVersionSuffix),
        "the status text holds the version");
}

void check_not_zip(std::string_view body) {
  const std::string error = install::not_zip_error(body);
  check(is_valid_utf8(error), "the error is valid UTF-8");
  check(error.starts_with(texts::kNotZipPrefix) && error.ends_with(texts::kNotZipSuffix),
        "the error has its fixed frame");
  // Each byte of the preview becomes at most one U+FFFD (3 bytes).
  check(error.size() <= texts::kNotZipPrefix.size() + texts::kNotZipSuffix.size() +
                            3 * std::min(body.size(), kPreviewLimit),
        "the preview shows at most the first 200 bytes");
  check(install::looks_like_zip(body) == body.starts_with("PK"), "a ZIP begins with PK");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = korvalis::fuzz::as_text(data, size);
  check_status(take<int>(bytes));
  const auto received = take<std::uint64_t>(bytes);
  check_progress(received, take<std::uint64_t>(bytes));
  check_version_answer(bytes);
  check_not_zip(bytes);
  return 0;
}
