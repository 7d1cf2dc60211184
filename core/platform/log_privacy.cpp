// The support log's privacy rules as plain text functions.
#include "core/platform/log_privacy.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "core/platform/environment.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/text_case.hpp"

namespace korvalis::platform {
namespace {

constexpr std::string_view kAddressEnd = " \t\r\n\"'<>";
constexpr std::string_view kSentenceMarks = ".,;:)";
// What may follow a folder's name in a line without making it the name of another folder.
constexpr std::string_view kAfterFolder = "/\\ \t\r\n\"'<>),;:";

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
  return lowered;
}

// The text to search in: lower-cased when case is ignored and that keeps every byte where it
// was (full case mapping may change lengths; then only ASCII letters are folded).
std::string comparable(std::string_view text, bool ignore_case) {
  if (!ignore_case)
    return std::string(text);
  std::string lowered = to_lower_full(text);
  return lowered.size() == text.size() ? lowered : ascii_lowered(text);
}

// Each occurrence of the folder `needle` that is not the start of a longer name.
std::string replace_folder(std::string_view text, std::string_view needle,
                           std::string_view replacement, bool ignore_case) {
  const std::string haystack = comparable(text, ignore_case);
  const std::string wanted = comparable(needle, ignore_case);
  std::string result;
  std::size_t from = 0;
  for (std::size_t at = haystack.find(wanted, from); at != std::string::npos;
       at = haystack.find(wanted, at + 1)) {
    const std::size_t end = at + wanted.size();
    if (at < from || (end < text.size() && kAfterFolder.find(text[end]) == std::string_view::npos))
      continue;
    result.append(text.substr(from, at - from)).append(replacement);
    from = end;
  }
  return result.append(text.substr(from));
}

// Every address in the line without its query.
std::string without_queries(std::string_view line) {
  const std::string lowered = ascii_lowered(line);
  std::string result;
  std::size_t from = 0;
  while (true) {
    const std::size_t http = lowered.find("http://", from);
    const std::size_t https = lowered.find("https://", from);
    const std::size_t start = std::min(http, https);
    if (start == std::string::npos)
      break;
    std::size_t end = std::min(line.find_first_of(kAddressEnd, start), line.size());
    // Punctuation of the sentence after an address is not part of its query.
    while (end > start && kSentenceMarks.find(line[end - 1]) != std::string_view::npos)
      --end;
    result.append(line.substr(from, start - from))
        .append(address_without_query(line.substr(start, end - start)));
    from = end;
  }
  return result.append(line.substr(from));
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

std::string replace_components(std::string_view line, const LogPrivacy& privacy) {
  if (privacy.user_name.empty())
    return std::string(line);
  const std::string wanted = comparable(privacy.user_name, privacy.ignore_case);
  std::string result;
  std::size_t start = 0;
  while (start <= line.size()) {
    const auto next =
        std::find_if(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(), is_separator);
    const std::size_t end = static_cast<std::size_t>(next - line.begin());
    const std::string_view component = line.substr(start, end - start);
    result.append(comparable(component, privacy.ignore_case) == wanted ? privacy.user_placeholder
                                                                       : std::string(component));
    if (end == line.size())
      break;
    result.push_back(line[end]);
    start = end + 1;
  }
  return result;
}

std::string other_slashes(std::string_view text) {
  std::string turned(text);
  std::replace(turned.begin(), turned.end(), '\\', '/');
  return turned;
}

}  // namespace

LogPrivacy current_log_privacy() {
  const bool windows = kNativePathStyle == PathStyle::Windows;
  LogPrivacy privacy{.profile_folder = {},
                     .profile_placeholder = windows ? "%USERPROFILE%" : "$HOME",
                     .user_name = {},
                     .user_placeholder = windows ? "%USERNAME%" : "$USER",
                     .ignore_case = windows};
  privacy.profile_folder = environment_variable(windows ? "USERPROFILE" : "HOME").value_or("");
  // A root as the profile ("/" for a system account) would swallow every path.
  while (privacy.profile_folder.size() > 1 && is_separator(privacy.profile_folder.back()))
    privacy.profile_folder.pop_back();
  if (privacy.profile_folder.size() <= 3)
    privacy.profile_folder.clear();
  std::optional<std::string> user = environment_variable(windows ? "USERNAME" : "USER");
  if (!user && !windows)
    user = environment_variable("LOGNAME");
  privacy.user_name = user.value_or("");
  return privacy;
}

std::string address_without_query(std::string_view address) {
  return std::string(address.substr(0, address.find_first_of("?#")));
}

std::string private_line(std::string_view line, const LogPrivacy& privacy) {
  std::string text = without_queries(line);
  if (!privacy.profile_folder.empty()) {
    text = replace_folder(text, privacy.profile_folder, privacy.profile_placeholder,
                          privacy.ignore_case);
    if (privacy.ignore_case)
      text = replace_folder(text, other_slashes(privacy.profile_folder),
                            privacy.profile_placeholder, true);
  }
  return replace_components(text, privacy);
}

}  // namespace korvalis::platform
