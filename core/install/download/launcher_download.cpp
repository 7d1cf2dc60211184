// The version query, and the bundle download as its stages: the checks before the request, the
// transfer, the checks after it with one fresh copy for a damaged or badly signed bundle, and the
// ZIP test.
#include "core/install/download/launcher_download.hpp"

#include "core/install/download/bundle_transfer.hpp"
#include "core/install/download/download_rules.hpp"
#include "core/install/install_texts.hpp"

namespace korvalis::install {
namespace {

bool is_success(int status) {
  return status >= 200 && status <= 299;
}

class VersionReceiver final : public ResponseReceiver {
 public:
  bool accept_head(const ResponseHead& head) override {
    accepted_ = is_success(head.status);
    return accepted_;
  }
  bool receive_chunk(std::span<const char> chunk) override {
    body_.append(chunk.data(), chunk.size());
    return true;
  }

  BundleAnnouncement announcement() const {
    return accepted_ ? bundle_announcement(body_) : BundleAnnouncement{};
  }

 private:
  bool accepted_ = false;
  std::string body_;
};

struct DownloadError {
  bool fresh_copy_may_pass = false;
  std::string text;
};

// The whole transfer and the checks after it.
std::expected<GrowingBuffer, DownloadError> checked_transfer(HttpClient& client,
                                                             const std::string& address,
                                                             EventSink& events, BundleCheck& check,
                                                             const TransferSettings& settings) {
  check.restart();
  auto bundle = transfer_bundle(client, address, events, check, settings);
  if (!bundle)
    return std::unexpected(DownloadError{bundle.error().damaged, bundle.error().text});
  if (auto checked = check.finish(); !checked)
    return std::unexpected(
        DownloadError{worth_fresh_copy(checked.error().kind), checked.error().text});
  return std::move(*bundle);
}

}  // namespace

BundleAnnouncement fetch_launcher_version(HttpClient& client, const std::string& version_address) {
  VersionReceiver receiver;
  const std::string address = version_query_address(version_address, current_time_stamp());
  // Whatever came is judged, also when the connection broke: an object cut short is a damaged
  // answer, not a missing one.
  static_cast<void>(client.get({address, {}, BodyTimeLimit::Total}, receiver));
  return receiver.announcement();
}

std::expected<GrowingBuffer, std::string> download_bundle(HttpClient& client,
                                                          const std::string& address,
                                                          EventSink& events, BundleCheck& check,
                                                          const RetryLimits& retry) {
  if (auto ready = check.before_download(); !ready)
    return std::unexpected(ready.error().text);
  auto bundle = checked_transfer(client, address, events, check, {retry, false});
  if (!bundle && bundle.error().fresh_copy_may_pass) {
    emit_status(events, texts::kDownloadingAgain);
    bundle = checked_transfer(client, address, events, check, {retry, true});
  }
  if (!bundle)
    return std::unexpected(bundle.error().text);
  if (!looks_like_zip(*bundle))
    return std::unexpected(not_zip_error(*bundle));
  return std::move(*bundle);
}

std::expected<GrowingBuffer, std::string> download_bundle(HttpClient& client,
                                                          const std::string& address,
                                                          EventSink& events,
                                                          const RetryLimits& retry) {
  BundleCheck nothing_announced({}, {});
  return download_bundle(client, address, events, nothing_announced, retry);
}

}  // namespace korvalis::install
