// One request after the other until the bundle is whole, the server refuses it, or the retries
// run out; each answer is judged by the resume rules before any of its body is kept.
#include "core/install/download/bundle_transfer.hpp"

#include <algorithm>
#include <random>
#include <thread>

#include "core/install/download/download_rules.hpp"
#include "core/install/download/http_status.hpp"
#include "core/install/download/resume_rules.hpp"
#include "core/install/install_texts.hpp"

namespace korvalis::install {
namespace {

// The bytes kept so far and what is known of the whole they belong to.
struct HeldBundle {
  GrowingBuffer bytes;
  std::optional<std::uint64_t> total;
  std::optional<std::string> validator;  // If-Range for going on from these bytes

  void drop(BundleCheck& check) {
    bytes.clear();
    total.reset();
    validator.reset();
    check.restart();
  }
};

bool exceeds(std::optional<std::uint64_t> length, std::optional<std::uint64_t> limit) {
  return length && limit && *length > *limit;
}

// One response: judged at its head, its body kept only when it continues or replaces the bytes
// held, never past the size the bundle was announced with.
class AttemptReceiver final : public ResponseReceiver {
 public:
  // Made for the request that goes on from the bytes held, under their validator.
  AttemptReceiver(HeldBundle& held, BundleCheck& check, EventSink& events)
      : held_(held),
        check_(check),
        events_(events),
        offset_(held.bytes.size()),
        sent_validator_(offset_ > 0 ? held.validator : std::nullopt) {}

  bool accept_head(const ResponseHead& head) override {
    head_ = head;
    const ResponseVerdict judged = judge_response(head, offset_, held_.total, sent_validator_);
    verdict_ = judged.verdict;
    if (!body_accepted())
      return false;
    if (verdict_ == Verdict::Replace) {
      held_.drop(check_);
      held_.validator = resume_validator(head.fields);
    }
    held_.total = judged.total;
    if (exceeds(held_.total, check_.size_limit())) {
      longer_than_bundle_ = true;
      return false;
    }
    emit_status(events_, texts::kReceiving);
    return true;
  }

  bool receive_chunk(std::span<const char> chunk) override {
    // A body without a length that goes on past the bundle's size is not the bundle, whatever
    // its first bytes are.
    if (exceeds(held_.bytes.size() + chunk.size(), check_.size_limit())) {
      longer_than_bundle_ = true;
      return false;
    }
    held_.bytes.append(chunk);
    check_.append(chunk);
    if (held_.total && *held_.total > 0)
      emit_progress(events_, download_progress(held_.bytes.size(), *held_.total));
    return true;
  }

  const std::optional<ResponseHead>& head() const { return head_; }
  Verdict verdict() const { return verdict_; }
  bool body_accepted() const { return verdict_ == Verdict::Append || verdict_ == Verdict::Replace; }
  // Announced or sent longer than the check allows.
  bool longer_than_bundle() const { return longer_than_bundle_; }

 private:
  HeldBundle& held_;
  BundleCheck& check_;
  EventSink& events_;
  std::uint64_t offset_;
  std::optional<std::string> sent_validator_;
  std::optional<ResponseHead> head_;
  Verdict verdict_ = Verdict::Refuse;
  bool longer_than_bundle_ = false;
};

// Why the last attempt did not finish, for the final error when no retry is left.
struct Cause {
  std::optional<int> status;  // the server's answer, or else a broken transfer
  std::string description;
};

// How an attempt ended: done, failed for good, or worth another try after a wait.
struct AttemptEnd {
  enum class Kind { Done, Failed, Retry } kind = Kind::Done;
  std::optional<TransferFailure> failure;
  Cause cause;
  std::string_view waiting_text;
  std::optional<std::chrono::milliseconds> asked_wait;  // the server's Retry-After
  bool added_bytes = false;  // more bytes held than ever before in this transfer
};

std::string final_text(const Cause& cause) {
  if (cause.status)
    return std::string(texts::kServerError) + status_with_reason(*cause.status);
  return std::string(texts::kBodyError) + cause.description;
}

std::chrono::sys_seconds now_in_seconds() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

class BundleTransfer {
 public:
  BundleTransfer(HttpClient& client, const std::string& address, EventSink& events,
                 BundleCheck& check, const TransferSettings& settings)
      : client_(client),
        address_(address),
        events_(events),
        check_(check),
        settings_(settings),
        random_(std::random_device{}()) {}

  std::expected<GrowingBuffer, TransferFailure> run() {
    RetryBudget budget(settings_.retry);
    while (true) {
      const AttemptEnd end = attempt();
      if (end.kind == AttemptEnd::Kind::Done)
        return std::move(held_.bytes);
      if (end.kind == AttemptEnd::Kind::Failed)
        return std::unexpected(*end.failure);
      const auto wait = budget.next_wait(end.added_bytes, jitter());
      if (!wait)
        return std::unexpected(TransferFailure{false, final_text(end.cause)});
      emit_status(events_, end.waiting_text);
      std::this_thread::sleep_for(end.asked_wait.value_or(*wait));
    }
  }

 private:
  // Goes on from the held bytes only where the result cannot silently be a mix of two files.
  HttpRequest next_request() {
    if (held_.bytes.size() > 0 && !can_resume())
      held_.drop(check_);
    return {address_, request_headers(held_.bytes.size(), held_.validator, settings_.bypass_caches),
            BodyTimeLimit::Stall};
  }

  bool can_resume() const { return held_.validator || check_.verifies_content(); }

  AttemptEnd attempt() {
    const HttpRequest request = next_request();
    AttemptReceiver receiver(held_, check_, events_);
    const auto got = client_.get(request, receiver);
    body_started_ = body_started_ || receiver.body_accepted();
    AttemptEnd end = judge_end(got, receiver);
    // Bytes fetched again after a restart are no progress: only a new high counts.
    end.added_bytes = held_.bytes.size() > most_held_;
    most_held_ = std::max<std::uint64_t>(most_held_, held_.bytes.size());
    return end;
  }

  AttemptEnd judge_end(const std::expected<void, TransferError>& got,
                       const AttemptReceiver& receiver) {
    if (receiver.longer_than_bundle())
      return failed({true, std::string(texts::kBundleDamaged)});
    if (receiver.head() && !receiver.body_accepted())
      return judge_refusal(*receiver.head(), receiver.verdict());
    if (held_.total && held_.bytes.size() == *held_.total)
      return {};  // every announced byte is here, whatever the connection did after them
    if (!got) {
      // Before any body the first failures are the request's own, as without resuming.
      if (got.error().stage == TransferStage::BeforeHead && !body_started_)
        return failed({false, std::string(texts::kRequestError) + got.error().description});
      return broken(got.error().description);
    }
    if (held_.total && held_.bytes.size() < *held_.total) {
      return broken("the body ended after " + std::to_string(held_.bytes.size()) + " of " +
                    std::to_string(*held_.total) + " bytes");
    }
    return {};
  }

  AttemptEnd judge_refusal(const ResponseHead& head, Verdict verdict) {
    AttemptEnd end{AttemptEnd::Kind::Retry, std::nullopt, Cause{head.status, {}}, {}, {}, false};
    switch (verdict) {
      case Verdict::Retry:
        end.waiting_text = texts::kServerBusy;
        end.asked_wait = retry_after_wait(head.fields, now_in_seconds());
        return end;
      case Verdict::StartOver:
        held_.drop(check_);
        end.waiting_text = texts::kRangeRefused;
        return end;
      default:
        return failed({false, std::string(texts::kServerError) + status_with_reason(head.status)});
    }
  }

  AttemptEnd broken(std::string description) const {
    AttemptEnd end{AttemptEnd::Kind::Retry,
                   std::nullopt,
                   Cause{std::nullopt, std::move(description)},
                   {},
                   {},
                   false};
    end.waiting_text =
        held_.bytes.size() > 0 && can_resume() ? texts::kResuming : texts::kRestarting;
    return end;
  }

  static AttemptEnd failed(TransferFailure failure) {
    return {AttemptEnd::Kind::Failed, std::move(failure), {}, {}, {}, false};
  }

  double jitter() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }

  HttpClient& client_;
  const std::string& address_;
  EventSink& events_;
  BundleCheck& check_;
  const TransferSettings& settings_;
  HeldBundle held_;
  std::uint64_t most_held_ = 0;
  bool body_started_ = false;
  std::minstd_rand random_;
};

}  // namespace

std::expected<GrowingBuffer, TransferFailure> transfer_bundle(HttpClient& client,
                                                              const std::string& address,
                                                              EventSink& events, BundleCheck& check,
                                                              const TransferSettings& settings) {
  return BundleTransfer(client, address, events, check, settings).run();
}

}  // namespace korvalis::install
