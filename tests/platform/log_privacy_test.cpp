// What the support log's privacy rules keep out of a line.
#include "core/platform/log_privacy.hpp"

#include <gtest/gtest.h>

namespace korvalis::platform {
namespace {

// The name is Cyrillic on purpose: ignoring case has to work beyond ASCII, so that "пётр" matches
// "Пётр".
const LogPrivacy kWindowsUser{.profile_folder = R"(C:\Users\Пётр)",
                              .profile_placeholder = "%USERPROFILE%",
                              .user_name = "Пётр",
                              .user_placeholder = "%USERNAME%",
                              .ignore_case = true};
// Case counts here, so /home/PETR is somebody else's folder and stays as it is.
const LogPrivacy kPosixUser{.profile_folder = "/home/petr",
                            .profile_placeholder = "$HOME",
                            .user_name = "petr",
                            .user_placeholder = "$USER",
                            .ignore_case = false};

TEST(LogPrivacy, LinesKeepNoProfileNameOrQuery) {
  // The whole profile folder wins over the user name inside it: C:\Users\Пётр\Games becomes
  // %USERPROFILE%\Games, not C:\Users\%USERNAME%\Games. Both match only as complete path parts, so
  // "Пётры" stays, and on Windows either slash will do. A query goes only after an http or https
  // address, in any letter case, together with its fragment; the colon that ends the address in
  // "v=2: status 200" is kept, and a question mark in plain text changes nothing.
  const struct {
    const LogPrivacy& privacy;
    std::string line;
    std::string expected;
  } cases[] = {
      {kWindowsUser, R"(folder C:\Users\Пётр\Games)", R"(folder %USERPROFILE%\Games)"},
      {kWindowsUser, R"(folder c:\users\пётр\Games)", R"(folder %USERPROFILE%\Games)"},
      {kWindowsUser, "log C:/Users/Пётр/x.log", "log %USERPROFILE%/x.log"},
      {kWindowsUser, R"(C:\Users\Пётр)", "%USERPROFILE%"},
      // Another user's folder that begins with the same letters is not the profile.
      {kWindowsUser, R"(C:\Users\Пётр2\Games)", R"(C:\Users\Пётр2\Games)"},
      {kWindowsUser, R"(into D:\Пётр\Games)", R"(into D:\%USERNAME%\Games)"},
      {kWindowsUser, R"(into D:\Пётры\Games)", R"(into D:\Пётры\Games)"},
      {kPosixUser, "into /home/petr/Games and /home/PETR/x", "into $HOME/Games and /home/PETR/x"},
      {kPosixUser, "/srv/petr/x", "/srv/$USER/x"},
      {kPosixUser, "GET https://h.test/api/launcher-version?t=1&v=2: status 200",
       "GET https://h.test/api/launcher-version: status 200"},
      {kPosixUser, "a HTTP://h.test/x?token=s#f and http://o.test/y?z b",
       "a HTTP://h.test/x and http://o.test/y b"},
      {kPosixUser, "what? no address here?", "what? no address here?"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(private_line(c.line, c.privacy), c.expected) << c.line;
}

}  // namespace
}  // namespace korvalis::platform
