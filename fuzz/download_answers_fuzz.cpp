// The server's answers as arbitrary bytes: the status of a response, the version answer with
// what it says about the bundle, a signature text and a body that is no archive. Every text they
// become can be shown and sent to the page.
#include <cstring>
#include <string>

#include "core/install/download/bundle_check.hpp"
#include "core/install/download/download_rules.hpp"
#include "core/install/download/http_status.hpp"
#include "core/install/download/minisign.hpp"
#include "core/install/install_texts.hpp"
#include "core/platform/unicode.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using korvalis::fuzz::check;
namespace install = korvalis::install;
namespace texts = korvalis::install::texts;

// The address has no query of its own, so check_version_answer can expect the version to follow
// directly after "?v=".
constexpr std::string_view kBundleAddress = "https://launcher.korvalis.example/launcher/b.zip";
constexpr std::size_t kPreviewLimit = 200;
constexpr const char* kPublicKey = "RWQ2y/jjqAv3spfIied8pW13YNmWyb7cz6h17XB3/SzYzk3Uh/DoBm2m";

// Takes a number off the front of `bytes`, in the machine's byte order, and shortens the caller's
// view by what was read. Short input is no error: with three bytes left, a 64-bit number gets
// those three, its other bytes stay zero and the view ends up empty.
template <typename Number>
Number take(std::string_view& bytes) {
  Number value{};
  const std::size_t length = std::min(sizeof value, bytes.size());
  // Copied bytewise because the input may not be aligned for Number.
  std::memcpy(&value, bytes.data(), length);
  bytes.remove_prefix(length);
  return value;
}

// Text counts as valid when sanitizing leaves it unchanged, so this is exactly as strict as
// sanitize_utf8.
bool is_valid_utf8(std::string_view text) {
  return korvalis::platform::sanitize_utf8(text) == text;
}

void check_status(int status) {
  const std::string text = install::status_with_reason(status);
  // The space is part of the check: 404 must give "404 ...", and "4045" would not pass for it.
  check(text.starts_with(std::to_string(status) + " "), "the status text begins with the number");
  check(is_valid_utf8(text), "the status text is valid UTF-8");
}

void check_progress(std::uint64_t received, std::uint64_t announced) {
  // Without an announced size there is no share to compute. Otherwise both numbers are arbitrary,
  // so the limits must hold even when more arrives than was announced, such as 300 bytes of 100.
  if (announced == 0)
    return;
  const int progress = install::download_progress(received, announced);
  check(progress >= 10 && progress <= 50, "progress stays between 10 and 50");
}

bool is_lower_hex(const std::string& digits) {
  return digits.size() == 64 && digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// What the answer announces is either well-formed or fails before anything is downloaded.
void check_announcement(const install::BundleAnnouncement& announcement) {
  check(!announcement.sha256_hex || is_lower_hex(*announcement.sha256_hex),
        "a digest is kept only as 64 lower-case hex digits");
  check(!announcement.size || *announcement.size > 0, "a size is kept only when positive");
  const install::BundleCheck bundle_check(announcement, {{kPublicKey}, false});
  const auto ready = bundle_check.before_download();
  // This holds in one direction only: an undamaged answer may be refused too, and then has to
  // carry one of the texts below.
  check(!announcement.damaged || !ready, "a damaged answer fails closed");
  // The texts are compared whole, so a refusal cannot carry bytes of the server's answer.
  if (!ready)
    check(ready.error().text == texts::kVersionAnswerDamaged ||
              ready.error().text == texts::kBundleDamaged ||
              ready.error().text == texts::kBundleNotSigned,
          "a refusal carries one of the page's texts");
}

// Random bytes are never a signature; whatever parses keeps its fields' layout.
void check_signature_text(std::string_view text) {
  const auto signature = install::parse_minisign_signature(text);
  // Refusing the text is a valid result; only a parsed signature has fields to check.
  if (signature)
    check(signature->trusted_comment.find('\n') == std::string::npos,
          "the trusted comment is one line");
}

void check_version_answer(std::string_view body) {
  const install::BundleAnnouncement announcement = install::bundle_announcement(body);
  check_announcement(announcement);
  const auto& version = announcement.version;
  const install::BundleRequest request = install::bundle_request(kBundleAddress, version);
  check(is_valid_utf8(request.status_text), "the status text is valid UTF-8");
  if (!version) {
    check(request.address == kBundleAddress, "no version, no parameter");
    return;
  }
  const std::string prefix = std::string(kBundleAddress) + "?v=";
  check(request.address.starts_with(prefix), "the version follows its parameter");
  // The prefix was checked just before, so the cut stays within the address. The view points into
  // `request`, which must outlive it.
  const std::string_view encoded = std::string_view(request.address).substr(prefix.size());
  // Characters such as "&", "#" or a space would end the parameter or split it.
  check(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                  "0123456789-._~%") == std::string_view::npos,
        "the version is sent percent-encoded");
  // For example, "1.0 b" has 5 bytes and becomes "1.0%20b", 7 characters, within the limits of 5
  // and 15.
  check(encoded.size() >= version->size() && encoded.size() <= 3 * version->size(),
        "each byte of the version is one character or one %XX");
  // Here the version stands as it was read, without percent-encoding.
  check(request.status_text == std::string(texts::kDownloadingVersionPrefix) + *version +
                                   std::string(texts::kDownloadingVersionSuffix),
        "the status text holds the version");
}

// The error is built for any body, even one that begins like an archive. A body of 1000 bytes may
// add at most 600 bytes to the frame.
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
  // Read in its own statement: the order in which a call's arguments are evaluated is unspecified,
  // so two reads inside one call could swap the numbers.
  const auto received = take<std::uint64_t>(bytes);
  check_progress(received, take<std::uint64_t>(bytes));
  // The view is passed by value, so this check and the next two all see the same remaining bytes.
  check_version_answer(bytes);
  check_signature_text(bytes);
  check_not_zip(bytes);
  return 0;
}
