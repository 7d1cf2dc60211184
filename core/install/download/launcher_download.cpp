// Receivers for the two requests of an installation and the errors they turn into.
#include "core/install/download/launcher_download.hpp"

#include "core/install/download/download_rules.hpp"
#include "core/install/download/http_status.hpp"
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
  void receive_chunk(std::span<const char> chunk) override {
    body_.append(chunk.data(), chunk.size());
  }

  BundleAnnouncement announcement() const {
    return accepted_ ? bundle_announcement(body_) : BundleAnnouncement{};
  }

 private:
  bool accepted_ = false;
  std::string body_;
};

class BundleReceiver final : public ResponseReceiver {
 public:
  BundleReceiver(EventSink& events, BundleCheck& check) : events_(events), check_(check) {}

  bool accept_head(const ResponseHead& head) override {
    if (!is_success(head.status)) {
      refused_status_ = head.status;
      return false;  // the body of a refusal is not read
    }
    announced_ = head.announced_length;
    received_ = 0;
    bytes_.clear();
    check_.restart();
    emit_status(events_, texts::kReceiving);
    return true;
  }

  void receive_chunk(std::span<const char> chunk) override {
    bytes_.append(chunk);
    check_.append(chunk);
    received_ += chunk.size();
    if (announced_ > 0)
      emit_progress(events_, download_progress(received_, announced_));
  }

  const std::optional<int>& refused_status() const { return refused_status_; }
  GrowingBuffer& bytes() { return bytes_; }

 private:
  EventSink& events_;
  BundleCheck& check_;
  std::optional<int> refused_status_;
  std::uint64_t announced_ = 0;
  std::uint64_t received_ = 0;
  GrowingBuffer bytes_;
};

}  // namespace

BundleAnnouncement fetch_launcher_version(HttpClient& client, const std::string& version_address) {
  VersionReceiver receiver;
  const std::string address = version_query_address(version_address, current_time_stamp());
  if (!client.get(address, receiver))
    return {};
  return receiver.announcement();
}

std::expected<GrowingBuffer, std::string> download_bundle(HttpClient& client,
                                                          const std::string& address,
                                                          EventSink& events) {
  BundleCheck nothing_announced({}, {});
  return download_bundle(client, address, events, nothing_announced);
}

std::expected<GrowingBuffer, std::string> download_bundle(HttpClient& client,
                                                          const std::string& address,
                                                          EventSink& events, BundleCheck& check) {
  if (auto ready = check.before_download(); !ready)
    return std::unexpected(ready.error().text);
  BundleReceiver receiver(events, check);
  auto transferred = client.get(address, receiver);
  if (!transferred) {
    const std::string_view prefix = transferred.error().stage == TransferStage::BeforeHead
                                        ? texts::kRequestError
                                        : texts::kBodyError;
    return std::unexpected(std::string(prefix) + transferred.error().description);
  }
  if (receiver.refused_status()) {
    return std::unexpected(std::string(texts::kServerError) +
                           status_with_reason(*receiver.refused_status()));
  }
  if (auto checked = check.finish(); !checked)
    return std::unexpected(checked.error().text);
  if (!looks_like_zip(receiver.bytes()))
    return std::unexpected(not_zip_error(receiver.bytes()));
  return std::move(receiver.bytes());
}

}  // namespace korvalis::install
