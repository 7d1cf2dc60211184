// The three HTTP date forms, and the near misses that are no date.
#include "core/install/download/http_date.hpp"

#include <gtest/gtest.h>

namespace korvalis::install {
namespace {

using namespace std::chrono;

TEST(HttpDate, ReadsTheThreeFormsAndRefusesNearMisses) {
  const sys_seconds nov6 = sys_days{1994y / November / 6} + 8h + 49min + 37s;
  const struct {
    const char* text;
    std::optional<sys_seconds> moment;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", nov6},
      {"Sunday, 06-Nov-94 08:49:37 GMT", nov6},
      {"Sun Nov  6 08:49:37 1994", nov6},
      {"Sun Nov 16 08:49:37 1994", nov6 + days{10}},
      {"Thu, 01 Jan 1970 00:00:00 GMT", sys_seconds{}},
      {"Tuesday, 01-Jan-30 00:00:00 GMT", sys_days{2030y / January / 1}},  // 00-69: 20xx
      {"Tue, 29 Feb 2028 23:59:59 GMT", sys_days{2028y / February / 29} + 23h + 59min + 59s},
      {"Sat, 31 Dec 2016 23:59:60 GMT", sys_days{2016y / December / 31} + 23h + 59min + 59s},
      // Near misses: wrong zone, day or month names, impossible dates, lower case, padding.
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"Son, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 30 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Wed, 29 Feb 2023 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
      {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {"Sun Nov 6 08:49:37 1994", std::nullopt},
      {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"", std::nullopt},
      {"120", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_http_date(c.text), c.moment) << c.text;
}

}  // namespace
}  // namespace korvalis::install
