// Reference resolution for redirects. WinHTTP's automatic redirects are off (they would follow
// one to http), so the client follows them itself and needs this.
#include "core/install/download/redirect_target.hpp"

#include <vector>

namespace korvalis::install {
namespace {

bool is_scheme_char(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

bool has_scheme(std::string_view reference) {
  const auto colon = reference.find(':');
  if (colon == std::string_view::npos || colon == 0)
    return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(reference[i], i == 0))
      return false;
  }
  return true;
}

std::string_view without_fragment(std::string_view text) {
  return text.substr(0, text.find('#'));
}

struct Parts {
  std::string_view scheme;     // "https"
  std::string_view authority;  // "host:port"
  std::string_view path;       // "/a/b", maybe empty
  std::string_view query;      // "?x=1", maybe empty
};

Parts split(std::string_view url) {
  Parts parts;
  const auto colon = url.find(':');
  parts.scheme = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?");
    parts.authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  const auto question = rest.find('?');
  parts.path = rest.substr(0, question);
  if (question != std::string_view::npos)
    parts.query = rest.substr(question);
  return parts;
}

// "/a/./b/../c" becomes "/a/c"; a ".." above the root stays at the root.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t start = 1;  // the path begins with "/"
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    const bool last = end == path.size();
    if (segment == "..") {
      if (!kept.empty())
        kept.pop_back();
      if (last)
        kept.emplace_back();  // "/a/b/.." names the folder "/a/"
    } else if (segment == ".") {
      if (last)
        kept.emplace_back();
    } else {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string_view segment : kept) {
    result += '/';
    result += segment;
  }
  return result.empty() ? "/" : result;
}

// The path of a relative reference: the base's folder and the reference, as RFC 3986 merges.
// Appended into one string rather than joined with operator+: g++ 12 at -O3 takes the
// insert-at-front form of `"/" + std::string(...)` for an overlapping copy (a false -Wrestrict).
std::string merge(const Parts& base, std::string_view reference_path) {
  const std::string_view folder =
      base.path.empty() ? std::string_view("/") : base.path.substr(0, base.path.rfind('/') + 1);
  std::string path(folder);
  path += reference_path;
  return path;
}

}  // namespace

std::string redirect_target(std::string_view current, std::string_view location) {
  location = without_fragment(location);
  if (has_scheme(location))
    return std::string(location);
  const Parts base = split(without_fragment(current));
  const std::string origin = std::string(base.scheme) + "://" + std::string(base.authority);
  if (location.starts_with("//"))
    return std::string(base.scheme) + ":" + std::string(location);
  if (location.empty())
    return origin + std::string(base.path) + std::string(base.query);
  if (location.starts_with('?'))
    return origin + (base.path.empty() ? std::string("/") : std::string(base.path)) +
           std::string(location);
  const auto question = location.find('?');
  const std::string_view reference_path = location.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : location.substr(question);
  const std::string path =
      reference_path.starts_with('/') ? std::string(reference_path) : merge(base, reference_path);
  return origin + remove_dot_segments(path) + std::string(query);
}

}  // namespace korvalis::install
