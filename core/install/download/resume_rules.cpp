// The rules of resuming a download as browsers do it, as pure functions of the answers.
#include "core/install/download/resume_rules.hpp"

#include <charconv>

#include "core/install/download/http_date.hpp"

namespace korvalis::install {
namespace {

// Decides from status and header fields alone whether held bytes can be kept, and keeps no state
// between calls. resume_validator draws a guard from the response whose bytes are held, the two
// header builders send it as If-Range, and judge_response turns the next answer into a verdict. A
// 206 goes through judge_partial, which tests validator, first byte and total before letting
// anything be appended.
constexpr auto kValidatorAge = std::chrono::seconds(60);

// A decimal number taken whole from the front of `text`, which then starts after it.
std::optional<std::uint64_t> take_number(std::string_view& text) {
  // from_chars takes no sign or leading space for an unsigned value and reports overflow as an
  // error, so "-5" and numbers beyond 64 bits give none. `text` is then left as it was.
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data())
    return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

bool take(std::string_view& text, char expected) {
  if (!text.starts_with(expected))
    return false;
  text.remove_prefix(1);
  return true;
}

// A value that can go back into a request header as it is: visible ASCII and inner spaces.
bool fits_a_header(std::string_view value) {
  if (value.empty() || value.front() == ' ' || value.back() == ' ')
    return false;
  for (const char c : value) {
    // Bytes from 0x80 up fail whether char is signed (below 0x20) or unsigned (above 0x7E). CR and
    // LF fail too; either could end the header line early.
    if (c < 0x20 || c > 0x7E)
      return false;
  }
  return true;
}

// A strong entity tag: a quoted string without the weak prefix.
bool is_strong_etag(std::string_view etag) {
  // The size test keeps a lone quote from serving as both ends. The search from index 1 must meet
  // the closing quote first, so a tag with a quote inside is refused, while the empty tag ""
  // passes.
  return etag.size() >= 2 && etag.front() == '"' && etag.back() == '"' &&
         etag.find('"', 1) == etag.size() - 1;
}

bool is_retried_status(int status) {
  return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// Compares moments when both dates can be read; otherwise the texts must be identical.
bool same_date(const std::string& a, const std::string& b) {
  const auto first = parse_http_date(a);
  const auto second = parse_http_date(b);
  return first && second ? *first == *second : a == b;
}

// Whether a part names a validator other than the one its request was sent under. One of
// another kind (a date where an ETag was sent) cannot be compared and is let pass.
bool under_another_validator(const ResponseFields& fields, const std::optional<std::string>& sent) {
  if (!sent)
    return false;
  // A tag that is not strong counts as another validator even if a date was sent and Last-Modified
  // still matches it.
  if (fields.etag && !is_strong_etag(*fields.etag))
    return true;
  // A part without an ETag passes here, even if its Last-Modified differs.
  if (is_strong_etag(*sent))
    return fields.etag && *fields.etag != *sent;
  return fields.last_modified && !same_date(*fields.last_modified, *sent);
}

ResponseVerdict judge_partial(const ResponseHead& head, std::uint64_t offset,
                              std::optional<std::uint64_t> total,
                              const std::optional<std::string>& validator) {
  if (under_another_validator(head.fields, validator))
    return {Verdict::StartOver, std::nullopt};
  const auto range =
      head.fields.content_range ? parse_content_range(*head.fields.content_range) : std::nullopt;
  // At offset 500, "bytes 500-999/1000" goes on, while "bytes 0-999/1000" would put its first byte
  // in the wrong place.
  if (!range || range->first != offset)
    return {Verdict::StartOver, std::nullopt};
  // Both sides are optionals, so once the total is known an answer of "*" is unequal to it and
  // starts over.
  if (total && range->total != total)
    return {Verdict::StartOver, std::nullopt};
  return {Verdict::Append, range->total};
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
  if (!value.starts_with(kUnit))
    return std::nullopt;
  value.remove_prefix(kUnit.size());
  ContentRange range;
  const auto first = take_number(value);
  if (!first || !take(value, '-'))
    return std::nullopt;
  const auto last = take_number(value);
  if (!last || !take(value, '/') || *last < *first)
    return std::nullopt;
  range.first = *first;
  range.last = *last;
  if (value == "*")
    return range;
  range.total = take_number(value);
  // Offsets count from 0, so a last byte of 99 needs a total of at least 100. Leftover text after
  // the number also voids the value.
  if (!range.total || !value.empty() || *range.total <= range.last)
    return std::nullopt;
  return range;
}

std::optional<std::string> resume_validator(const ResponseFields& fields) {
  // A strong tag that does not fit a header is not the end: the dates below may still serve.
  if (fields.etag && is_strong_etag(*fields.etag) && fits_a_header(*fields.etag))
    return fields.etag;
  if (!fields.last_modified || !fields.date || !fits_a_header(*fields.last_modified))
    return std::nullopt;
  const auto modified = parse_http_date(*fields.last_modified);
  const auto sent = parse_http_date(*fields.date);
  // Last-Modified 12:00:00 is refused with a Date of 12:00:59 and accepted with 12:01:00. A
  // modification time after the Date gives a negative age and is refused as well.
  if (!modified || !sent || *sent - *modified < kValidatorAge)
    return std::nullopt;
  return fields.last_modified;
}

std::vector<HeaderField> request_headers(std::uint64_t offset,
                                         const std::optional<std::string>& validator,
                                         bool bypass_caches) {
  std::vector<HeaderField> headers;
  // If-Range has a meaning only beside a Range, so a request for the whole body carries neither.
  if (offset > 0) {
    headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});
    if (validator)
      headers.push_back({"If-Range", *validator});
  }
  if (bypass_caches)
    headers.push_back({"Cache-Control", "no-cache"});
  return headers;
}

std::vector<HeaderField> range_request_headers(std::uint64_t first, std::uint64_t last,
                                               const std::optional<std::string>& validator,
                                               bool bypass_caches) {
  // Unlike request_headers, this sends Range even from byte 0, because the end is limited too.
  std::vector<HeaderField> headers{
      {"Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last)}};
  if (validator)
    headers.push_back({"If-Range", *validator});
  headers.push_back({"Accept-Encoding", "identity"});
  if (bypass_caches)
    headers.push_back({"Cache-Control", "no-cache"});
  return headers;
}

ResponseVerdict judge_response(const ResponseHead& head, std::uint64_t offset,
                               std::optional<std::uint64_t> total,
                               const std::optional<std::string>& validator) {
  // Must come before the 2xx test, which would take a part for the whole bundle.
  if (head.status == 206)
    return judge_partial(head, offset, total, validator);
  if (head.status >= 200 && head.status <= 299) {
    // A length of zero is treated as not announced, so no total is passed on.
    if (head.announced_length > 0)
      return {Verdict::Replace, head.announced_length};
    return {Verdict::Replace, std::nullopt};
  }
  if (head.status == 416)
    return {Verdict::StartOver, std::nullopt};
  if (is_retried_status(head.status))
    return {Verdict::Retry, std::nullopt};
  // Everything else ends here, including a redirect status that reaches this function.
  return {Verdict::Refuse, std::nullopt};
}

}  // namespace korvalis::install
