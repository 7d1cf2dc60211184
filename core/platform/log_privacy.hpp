// What a support log never holds: the user's profile folder and name, and the queries of
// addresses (they may carry tokens). Pure rules, applied to every line the log writes.
#pragma once

#include <string>
#include <string_view>

namespace korvalis::platform {

struct LogPrivacy {
  std::string profile_folder;       // replaced by `profile_placeholder` wherever it occurs
  std::string profile_placeholder;  // "%USERPROFILE%" or "$HOME"
  std::string user_name;            // a path component equal to it becomes `user_placeholder`
  std::string user_placeholder;     // "%USERNAME%" or "$USER"
  bool ignore_case = false;         // Windows: paths are compared without letter case
};

// The running user's values: USERPROFILE and USERNAME on Windows, HOME and USER elsewhere.
LogPrivacy current_log_privacy();

// `address` without its query and fragment.
std::string address_without_query(std::string_view address);

// `line` with every http(s) address cut before its query, the profile folder replaced (also
// written with the other slash on Windows) and path components naming the user replaced.
std::string private_line(std::string_view line, const LogPrivacy& privacy);

}  // namespace korvalis::platform
