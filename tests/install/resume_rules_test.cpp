// What each answer means for the bytes held, which validator guards a resumption, and how the
// next request asks for the rest.
#include "core/install/download/resume_rules.hpp"

#include <gtest/gtest.h>

namespace korvalis::install {
namespace {

// Pins down how a broken download may continue. `resume_validator` picks from an answer's fields
// the value that `request_headers` puts into If-Range beside the offset, and `judge_response`
// weighs the next answer against that offset, the known total and the validator sent.
// `parse_content_range` reads the range field that a 206 carries. The tests are tables of literal
// inputs and results, with no network and no state shared between them.
TEST(ContentRange, OnlyAWellFormedByteRangeInsideItsTotalIsRead) {
  const struct {
    const char* value;
    // Both ends are inclusive, so the last byte must stay below the total: 0-99 fits 100, while
    // 500-999 does not fit 999. A `*` total reads as a range without a total. A total of
    // 18446744073709551615 still fits 64 bits; one more has to be rejected instead of wrapping to
    // 0.
    std::optional<ContentRange> range;
  } cases[] = {
      {"bytes 0-99/100", ContentRange{0, 99, 100}},
      {"bytes 500-999/1000", ContentRange{500, 999, 1000}},
      {"bytes 500-599/1000", ContentRange{500, 599, 1000}},
      {"bytes 7-7/*", ContentRange{7, 7, std::nullopt}},
      {"bytes 0-18446744073709551614/18446744073709551615",
       ContentRange{0, 18446744073709551614u, 18446744073709551615u}},
      {"bytes 500-999/999", std::nullopt},   // past the total
      {"bytes 600-599/1000", std::nullopt},  // backwards
      {"bytes */1000", std::nullopt},        // the form of a 416
      {"bytes 0-99/100 ", std::nullopt},
      {"bytes -5-99/100", std::nullopt},
      {"bytes 0-99/18446744073709551616", std::nullopt},
      {"Bytes 0-99/100", std::nullopt},
      {"items 0-99/100", std::nullopt},
      {"bytes 0-99", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_content_range(c.value), c.range) << c.value;
}

// HTTP dates count whole seconds, so a file changed twice within one second can keep its
// Last-Modified. The date therefore serves when the answer's own Date is at least 60 seconds
// later: 08:48:37 against 08:49:37 passes, 08:48:38 does not. A strong ETag wins over the date,
// and a weak one falls through to it.
TEST(ResumeValidator, AStrongEtagElseALastModifiedOldEnoughForItsDate) {
  const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
  const std::string minute_before = "Sun, 06 Nov 1994 08:48:37 GMT";
  const std::string second_later = "Sun, 06 Nov 1994 08:48:38 GMT";
  const struct {
    const char* label;
    ResponseFields fields;
    // This text goes back to the server inside a request header, where an accepted line break
    // would end the field and start another.
    std::optional<std::string> validator;
  } cases[] = {
      {"strong etag", {.etag = "\"abc\""}, "\"abc\""},
      {"strong etag before the date",
       {.etag = "\"abc\"", .last_modified = minute_before, .date = date},
       "\"abc\""},
      {"weak etag alone", {.etag = "W/\"abc\""}, std::nullopt},
      {"weak etag, old last-modified",
       {.etag = "W/\"abc\"", .last_modified = minute_before, .date = date},
       minute_before},
      {"last-modified 60 s before the date",
       {.last_modified = minute_before, .date = date},
       minute_before},
      {"last-modified 59 s before the date",
       {.last_modified = second_later, .date = date},
       std::nullopt},
      {"last-modified after the date",
       {.last_modified = date, .date = minute_before},
       std::nullopt},
      {"last-modified without a date", {.last_modified = minute_before}, std::nullopt},
      {"last-modified that is no date", {.last_modified = "yesterday", .date = date}, std::nullopt},
      {"unquoted etag", {.etag = "abc"}, std::nullopt},
      {"etag with an inner quote", {.etag = "\"a\"b\""}, std::nullopt},
      {"etag with a line break", {.etag = "\"a\r\nX-Evil: 1\""}, std::nullopt},
      {"etag with a byte past ASCII", {.etag = "\"\xC3\xA9\""}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resume_validator(c.fields), c.validator) << c.label;
}

TEST(RequestHeaders, OneOpenRangeGuardedByTheValidatorAndNoCacheWhenAsked) {
  using Headers = std::vector<HeaderField>;
  EXPECT_EQ(request_headers(0, "\"abc\"", false), Headers{});
  EXPECT_EQ(request_headers(0, std::nullopt, true), (Headers{{"Cache-Control", "no-cache"}}));
  // 1000 bytes held are bytes 0 to 999, so the open range starts at 1000; at offset 0 above, the
  // validator is dropped with the range. Vectors compare in order, which fixes Range before
  // If-Range.
  EXPECT_EQ(request_headers(1000, "\"abc\"", false),
            (Headers{{"Range", "bytes=1000-"}, {"If-Range", "\"abc\""}}));
  // Without a validator the range goes out unguarded, and a server may send the rest of a changed
  // file, so the content has to be checked afterwards.
  EXPECT_EQ(request_headers(1000, std::nullopt, true),
            (Headers{{"Range", "bytes=1000-"}, {"Cache-Control", "no-cache"}}));
}

TEST(JudgeResponse, AppendsOnlyTheRestOfTheSameFileAndNeverReadsAnErrorBody) {
  // A `length` of 0 stands for an answer without a length, as the empty total for `head(200)`
  // shows. ETag and Last-Modified stay unset, so these rows test status, range and total alone.
  const auto head = [](int status, std::uint64_t length = 0,
                       std::optional<std::string> range = std::nullopt,
                       std::optional<std::string> retry_after = std::nullopt) {
    return ResponseHead{status, length,
                        ResponseFields{.content_range = range, .retry_after = retry_after}};
  };
  const auto total = [](std::uint64_t value) { return std::optional<std::uint64_t>(value); };
  const std::optional<std::uint64_t> unknown;
  const struct {
    const char* label;
    ResponseHead head;
    std::uint64_t offset;
    // The whole size as known before this answer. A part that states another total, or `*` where
    // one is known, starts over; where none was known, the part's own total goes into the verdict.
    std::optional<std::uint64_t> known_total;
    // The number is the total to go on with, empty for Retry, Refuse and StartOver. The part
    // `bytes 400-499/1000` ends early yet is appended, since it begins at offset 400 and the next
    // request can ask from 500.
    ResponseVerdict verdict;
  } cases[] = {
      {"first answer, length", head(200, 1000), 0, unknown, {Verdict::Replace, 1000}},
      {"first answer, no length", head(200), 0, unknown, {Verdict::Replace, std::nullopt}},
      {"other success", head(203, 1000), 0, unknown, {Verdict::Replace, 1000}},
      {"whole file instead of the rest",
       head(200, 1000),
       400,
       total(1000),
       {Verdict::Replace, 1000}},
      {"the rest", head(206, 600, "bytes 400-999/1000"), 400, total(1000), {Verdict::Append, 1000}},
      {"part of the rest",
       head(206, 100, "bytes 400-499/1000"),
       400,
       total(1000),
       {Verdict::Append, 1000}},
      {"the rest, whole length unknown before",
       head(206, 600, "bytes 400-999/1000"),
       400,
       unknown,
       {Verdict::Append, 1000}},
      {"the rest of an unknown whole",
       head(206, 600, "bytes 400-999/*"),
       400,
       unknown,
       {Verdict::Append, std::nullopt}},
      {"the rest of an unknown whole, known before",
       head(206, 600, "bytes 400-999/*"),
       400,
       total(1000),
       {Verdict::StartOver, std::nullopt}},
      {"another offset",
       head(206, 800, "bytes 200-999/1000"),
       400,
       total(1000),
       {Verdict::StartOver, std::nullopt}},
      {"another total",
       head(206, 600, "bytes 400-1099/1100"),
       400,
       total(1000),
       {Verdict::StartOver, std::nullopt}},
      {"partial without a range",
       head(206, 600),
       400,
       total(1000),
       {Verdict::StartOver, std::nullopt}},
      {"partial from the start unasked",
       head(206, 1000, "bytes 0-999/1000"),
       0,
       unknown,
       {Verdict::Append, 1000}},
      {"range not satisfiable",
       head(416, 0, "bytes */1000"),
       400,
       total(1000),
       {Verdict::StartOver, std::nullopt}},
      {"request timeout", head(408), 400, total(1000), {Verdict::Retry, std::nullopt}},
      {"too many requests",
       head(429, 0, std::nullopt, "5"),
       0,
       unknown,
       {Verdict::Retry, std::nullopt}},
      {"server error", head(500), 0, unknown, {Verdict::Retry, std::nullopt}},
      {"unavailable", head(503, 100), 400, total(1000), {Verdict::Retry, std::nullopt}},
      {"unknown 5xx", head(599), 0, unknown, {Verdict::Retry, std::nullopt}},
      {"not found", head(404, 100), 400, total(1000), {Verdict::Refuse, std::nullopt}},
      {"precondition failed", head(412), 400, total(1000), {Verdict::Refuse, std::nullopt}},
      {"forbidden", head(403), 0, unknown, {Verdict::Refuse, std::nullopt}},
      {"not modified", head(304), 400, total(1000), {Verdict::Refuse, std::nullopt}},
      {"redirect not followed", head(302), 0, unknown, {Verdict::Refuse, std::nullopt}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(judge_response(c.head, c.offset, c.known_total), c.verdict) << c.label;
}

// A server that ignores If-Range answers a bundle replaced by one of the same length with a
// 206 of the new bytes: only the validator the part names tells.
TEST(JudgeResponse, APartUnderAnotherOrAWeakValidatorStartsOver) {
  const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
  const ResponseVerdict append{Verdict::Append, 1000};
  const ResponseVerdict start_over{Verdict::StartOver, std::nullopt};
  const struct {
    const char* label;
    // What the request sent in If-Range. A tag is compared with a tag, and a date with a date by
    // the moment it names, so the obsolete spelling of the same second matches. Once a validator
    // was sent, a weak ETag in the answer starts over even beside a matching date.
    std::optional<std::string> sent;
    ResponseFields fields;
    ResponseVerdict verdict;
  } cases[] = {
      {"the same etag", "\"a\"", {.etag = "\"a\""}, append},
      {"another etag", "\"a\"", {.etag = "\"b\""}, start_over},
      {"the same etag, weak", "\"a\"", {.etag = "W/\"a\""}, start_over},
      {"no validator named", "\"a\"", {}, append},
      {"a date where an etag was sent", "\"a\"", {.last_modified = date}, append},
      {"the same date", date, {.last_modified = date}, append},
      {"the same date, obsolete form",
       date,
       {.last_modified = "Sunday, 06-Nov-94 08:49:37 GMT"},
       append},
      {"another date", date, {.last_modified = "Sun, 06 Nov 1994 08:49:38 GMT"}, start_over},
      {"a weak etag where a date was sent",
       date,
       {.etag = "W/\"a\"", .last_modified = date},
       start_over},
      {"a strong etag where a date was sent",
       date,
       {.etag = "\"a\"", .last_modified = date},
       append},
      // Resumed without a validator (the content is checked afterwards): nothing to compare.
      {"nothing sent", std::nullopt, {.etag = "W/\"a\""}, append},
  };
  for (const auto& c : cases) {
    // 600 bytes from offset 400 end at 1000, in agreement with the known total, so the validator
    // alone decides between the two verdicts.
    ResponseHead head{206, 600, c.fields};
    head.fields.content_range = "bytes 400-999/1000";
    EXPECT_EQ(judge_response(head, 400, 1000, c.sent), c.verdict) << c.label;
  }
}

}  // namespace
}  // namespace korvalis::install
