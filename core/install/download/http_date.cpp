// A strict reader of the three date forms that HTTP allows; anything else is no date.
#include "core/install/download/http_date.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace korvalis::install {
namespace {

using namespace std::chrono;

// Turns the text of an HTTP date into a UTC second. parse_http_date tries three form readers in
// turn, each with its own Reader over the whole text, and the first match supplies a Fields. The
// form readers check only names, separators and digit counts; to_moment then decides whether the
// numbers make a real date and time. The weekday must be a known name but is not compared with the
// date.
constexpr std::array<std::string_view, 7> kShortDays = {"Mon", "Tue", "Wed", "Thu",
                                                        "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads the text left to right; every step fails for good once one has failed.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // A mismatch takes nothing from the text, so one_of and read_asctime can try something else at
  // the same place.
  bool literal(std::string_view expected) {
    if (!text_.starts_with(expected))
      return false;
    text_.remove_prefix(expected.size());
    return true;
  }

  template <std::size_t N>
  bool one_of(const std::array<std::string_view, N>& names, int* index = nullptr) {
    // No name in these tables begins another, so their order cannot change which one matches.
    for (std::size_t i = 0; i < N; ++i) {
      if (literal(names[i])) {
        if (index != nullptr)
          *index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

  // Exactly `digits` decimal digits.
  bool number(int digits, int& value) {
    if (text_.size() < static_cast<std::size_t>(digits))
      return false;
    const std::string_view part = text_.substr(0, digits);
    // from_chars would take a minus sign and stop quietly at a later non-digit. After this test
    // its result needs no check, as the callers ask for at most four digits.
    if (!std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    std::from_chars(part.data(), part.data() + part.size(), value);
    text_.remove_prefix(digits);
    return true;
  }

  // Checks the shape only: "25:00:00" passes here and is refused by to_moment.
  bool time_of_day(int& hour, int& minute, int& second) {
    return number(2, hour) && literal(":") && number(2, minute) && literal(":") &&
           number(2, second);
  }

  bool at_end() const { return text_.empty(); }

 private:
  std::string_view text_;
};

struct Fields {
  int year = 0;
  int month = 0;  // 0 for January
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

std::optional<sys_seconds> to_moment(const Fields& f) {
  // chrono counts months from 1: "Nov" has index 10 in kMonths and becomes month 11.
  const year_month_day date{year{f.year}, month{static_cast<unsigned>(f.month + 1)},
                            day{static_cast<unsigned>(f.day)}};
  // A leap second is read as the second before the next minute.
  if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 60)
    return std::nullopt;
  // 23:59:60 gives 23:59:59.
  return sys_days{date} + hours{f.hour} + minutes{f.minute} + seconds{std::min(f.second, 59)};
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<Fields> read_preferred(std::string_view text) {
  Reader r(text);
  Fields f;
  // The && chain reads strictly in text order, and at_end refuses anything after "GMT".
  if (r.one_of(kShortDays) && r.literal(", ") && r.number(2, f.day) && r.literal(" ") &&
      r.one_of(kMonths, &f.month) && r.literal(" ") && r.number(4, f.year) && r.literal(" ") &&
      r.time_of_day(f.hour, f.minute, f.second) && r.literal(" GMT") && r.at_end())
    return f;
  return std::nullopt;
}

// "Sunday, 06-Nov-94 08:49:37 GMT": years 70 to 99 are 19xx, the others 20xx, as POSIX reads them.
std::optional<Fields> read_obsolete(std::string_view text) {
  Reader r(text);
  Fields f;
  int two_digits = 0;
  if (!(r.one_of(kLongDays) && r.literal(", ") && r.number(2, f.day) && r.literal("-") &&
        r.one_of(kMonths, &f.month) && r.literal("-") && r.number(2, two_digits) &&
        r.literal(" ") && r.time_of_day(f.hour, f.minute, f.second) && r.literal(" GMT") &&
        r.at_end()))
    return std::nullopt;
  // 94 gives 1994, 70 gives 1970 and 69 gives 2069.
  f.year = (two_digits >= 70 ? 1900 : 2000) + two_digits;
  return f;
}

// "Sun Nov  6 08:49:37 1994": the day is padded with a space.
std::optional<Fields> read_asctime(std::string_view text) {
  Reader r(text);
  Fields f;
  if (!(r.one_of(kShortDays) && r.literal(" ") && r.one_of(kMonths, &f.month) && r.literal(" ")))
    return std::nullopt;
  // The separating space is already taken. In "Nov  6" a second one follows, so one digit is read;
  // in "Nov 16" none does, so two are.
  if (!(r.literal(" ") ? r.number(1, f.day) : r.number(2, f.day)))
    return std::nullopt;
  if (r.literal(" ") && r.time_of_day(f.hour, f.minute, f.second) && r.literal(" ") &&
      r.number(4, f.year) && r.at_end())
    return f;
  return std::nullopt;
}

}  // namespace

std::optional<sys_seconds> parse_http_date(std::string_view text) {
  // At most one form can match: for "Sunday, ..." this reader takes "Sun" and then fails at "day".
  std::optional<Fields> fields = read_preferred(text);
  if (!fields)
    fields = read_obsolete(text);
  if (!fields)
    fields = read_asctime(text);
  // An impossible date in a matching form ends here as nothing.
  return fields ? to_moment(*fields) : std::nullopt;
}

}  // namespace korvalis::install
