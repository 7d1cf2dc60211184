// A range's answers are judged by the resume rules the whole download uses; only a 206 of
// exactly the bytes asked for, out of the announced size, is ever taken.
#include "core/install/download/range_fetch.hpp"

#include <algorithm>
#include <random>
#include <thread>

#include "core/install/download/http_status.hpp"
#include "core/install/download/resume_rules.hpp"
#include "core/install/install_texts.hpp"

namespace korvalis::install {
namespace {

// Fetches one byte range in rounds until it is whole, turned down, stopped or out of retries, and
// plans which ranges to ask for. Each round of fetch_range uses a fresh RangeReceiver, which turns
// the answer's head into a HeadMeaning and then passes the body on while counting its position.
// That position, the validator and the retry budget outlive the round, so the next request starts
// at the first byte still wanted.
enum class HeadMeaning { Take, FullDownload, Changed, Retry };

// What the answer to a request for `next` to `last` means, in the terms of the resume rules.
HeadMeaning meaning_of(const ResponseHead& head, std::uint64_t next, std::uint64_t last,
                       const RemoteBundle& bundle) {
  const ResponseVerdict judged = judge_response(head, next, bundle.size);
  switch (judged.verdict) {
    case Verdict::Append: {
      // Append vouches for the first byte and the total but not for the end: if 100-199 was asked
      // for, an answer of 100-149 becomes FullDownload. The field can be dereferenced because
      // Append is given only after it was parsed.
      const auto range = parse_content_range(*head.fields.content_range);
      return range && range->last == last ? HeadMeaning::Take : HeadMeaning::FullDownload;
    }
    case Verdict::Replace:
      // The whole bundle under the validator asked for: ranges are simply not served.
      if (bundle.validator && resume_validator(head.fields) != bundle.validator)
        return HeadMeaning::Changed;
      return HeadMeaning::FullDownload;
    case Verdict::Retry:
      // 501 lies within the 5xx statuses judged as Retry, but it means the request is not
      // supported, so waiting would gain nothing.
      return head.status == 501 ? HeadMeaning::FullDownload : HeadMeaning::Retry;
    // Takes in StartOver (416, or a part that does not fit) and Refuse (such as 404) alike.
    default:
      return HeadMeaning::FullDownload;
  }
}

class RangeReceiver final : public ResponseReceiver {
 public:
  // Serves a single request. It keeps references to the bundle and the callback, so both must
  // outlive it.
  RangeReceiver(const RemoteBundle& bundle, std::uint64_t next, std::uint64_t last,
                const RangeBytes& receive)
      : bundle_(bundle), next_(next), last_(last), receive_(receive) {}

  bool accept_head(const ResponseHead& head) override {
    head_ = head;
    meaning_ = meaning_of(head, next_, last_, bundle_);
    return meaning_ == HeadMeaning::Take;
  }

  bool receive_chunk(std::span<const char> chunk) override {
    // next_ goes no further than last_ + 1, so the subtraction cannot wrap. With last_ 99 and
    // next_ 90, a 16-byte chunk is cut to 10 bytes; later chunks come out empty and skip the
    // callback.
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), last_ + 1 - next_));
    chunk = chunk.first(wanted);
    if (!chunk.empty() && !receive_(next_, chunk)) {
      // next_ is left before the refused chunk, and the flag tells this end from a broken
      // transfer.
      stopped_ = true;
      return false;
    }
    next_ += chunk.size();
    // Never stopped at its last byte: a body read to its end keeps the connection for the next.
    return true;
  }

  const std::optional<ResponseHead>& head() const { return head_; }
  HeadMeaning meaning() const { return meaning_; }
  std::uint64_t next() const { return next_; }
  bool stopped() const { return stopped_; }

 private:
  const RemoteBundle& bundle_;
  std::uint64_t next_;
  std::uint64_t last_;
  const RangeBytes& receive_;
  std::optional<ResponseHead> head_;
  HeadMeaning meaning_ = HeadMeaning::FullDownload;
  bool stopped_ = false;
};

std::chrono::sys_seconds now_in_seconds() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

}  // namespace

RangeResult fetch_range(HttpClient& client, EventSink& events, const RemoteBundle& remote,
                        std::uint64_t first, std::uint64_t last, const RangeSettings& settings,
                        const RangeBytes& receive) {
  // A range cut before any validator was known goes on under its own first answer's.
  RemoteBundle bundle = remote;
  RetryBudget budget(settings.retry);
  std::minstd_rand random(std::random_device{}());
  std::uint64_t next = first;
  RangeResult result;
  bool waited = false;
  bool answered_before = false;
  while (true) {
    // Declared as RangeBytes rather than auto: the receiver keeps a reference, and a bare lambda
    // would be converted to a temporary that dies before the request runs. The exchange comes
    // first in the condition, so the flag is cleared by the first bytes after a wait even when
    // there is no text to show.
    const RangeBytes shown = [&](std::uint64_t offset, std::span<const char> bytes) {
      if (std::exchange(waited, false) && !settings.receiving_text.empty())
        emit_status(events, settings.receiving_text);
      return receive(offset, bytes);
    };
    RangeReceiver receiver(bundle, next, last, shown);
    const HttpRequest request{
        bundle.address, range_request_headers(next, last, bundle.validator, settings.bypass_caches),
        BodyTimeLimit::Stall};
    const auto got = client.get(request, receiver);
    // Compared before next moves on: the budget is told whether this round brought at least one
    // byte.
    const bool gained = receiver.next() > next;
    next = receiver.next();
    // Only a taken answer supplies fields or a validator. A validator once set is never replaced,
    // so later rounds stay tied to the same file.
    if (receiver.head() && receiver.meaning() == HeadMeaning::Take) {
      result.fields = receiver.head()->fields;
      if (!bundle.validator)
        bundle.validator = resume_validator(result.fields);
    }
    answered_before = answered_before || receiver.head().has_value();
    if (receiver.stopped())
      return {RangeEnd::Stopped, {}, result.fields};
    // The bytes decide, not `got`: a transfer that reports an error after the last wanted byte
    // still counts as Done.
    if (next > last)
      return result;
    std::string_view waiting_text = texts::kResuming;
    std::optional<std::chrono::milliseconds> asked_wait;
    std::string final_text;
    if (receiver.head() && receiver.meaning() != HeadMeaning::Take) {
      if (receiver.meaning() == HeadMeaning::FullDownload)
        return {RangeEnd::FullDownload, {}, {}};
      if (receiver.meaning() == HeadMeaning::Changed)
        return {RangeEnd::Changed, {}, {}};
      // Only Retry is left here, the other meanings having returned.
      waiting_text = texts::kServerBusy;
      asked_wait = retry_after_wait(receiver.head()->fields, now_in_seconds());
      final_text = std::string(texts::kServerError) + status_with_reason(receiver.head()->status);
    } else {
      // The head was taken but the body fell short, or no head came. For a range ending at 999
      // that was cut with next at 400, the text says 600 bytes.
      const std::string description =
          got ? "the body ended " + std::to_string(last + 1 - next) + " bytes before its end"
              : got.error().description;
      // Without any answer yet the request itself failed, as the full download words it.
      const bool answered = got || got.error().stage == TransferStage::Body || answered_before;
      final_text = std::string(answered ? texts::kBodyError : texts::kRequestError) + description;
    }
    // The budget is asked even when the server named its own wait, so Retry-After changes the
    // length of a pause but cannot add rounds beyond the budget.
    const auto wait =
        budget.next_wait(gained, std::uniform_real_distribution<double>(0.0, 1.0)(random));
    if (!wait)
      return {RangeEnd::Failed, std::move(final_text), {}};
    emit_status(events, waiting_text);
    waited = true;
    std::this_thread::sleep_for(asked_wait.value_or(*wait));
  }
}

std::vector<ByteWindow> fetch_windows(std::span<const ByteExtent> extents, std::uint64_t max_gap,
                                      std::uint64_t max_request) {
  std::vector<ByteWindow> windows;
  for (const ByteExtent& extent : extents) {
    // Empty extents must go first: the inclusive end - 1 below would wrap for an end of 0.
    if (extent.end <= extent.start)
      continue;
    // With max_gap 10 and max_request 100, extents 0-40 and 45-80 (ends exclusive) share the
    // window 0-79, since 45 <= 39 + 1 + 10. A following 85-120 is near enough, but the joined span
    // of 120 is too long, so it opens a new window.
    if (!windows.empty() && extent.start <= windows.back().last + 1 + max_gap &&
        extent.end - windows.back().first <= max_request) {
      // An extent lying inside the window must not shorten it, hence the max.
      windows.back().last = std::max(windows.back().last, extent.end - 1);
      continue;
    }
    // An extent of 250 bytes from 0 with max_request 100 gives 0-99, 100-199 and 200-249; the next
    // extent may still join that last piece. max_request must be above zero, or start would not
    // advance.
    for (std::uint64_t start = extent.start; start < extent.end; start += max_request)
      windows.push_back({start, std::min(extent.end, start + max_request) - 1});
  }
  return windows;
}

}  // namespace korvalis::install
