// The entry-path rule and the launcher and resource tests of the bundle unpacking.
#include "core/install/unpack/entry_path.hpp"

#include <algorithm>

#include "core/install/layout.hpp"
#include "core/install/unpack/windows_name.hpp"

namespace korvalis::install {
namespace {

// Turns a stored entry name into path components and sorts the result into launcher, resource or
// other. `entry_path` drops a drive, splits at both kinds of slash, resolves "." and "..", and
// checks the names that remain; `entry_kind` then expects those components, not the raw name.
bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bytes outside A to Z stay as they are, so the comparison does not depend on the locale.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view name) {
  return std::ranges::equal(text, name,
                            [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

std::string_view without_drive(std::string_view name) {
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':')
    name.remove_prefix(2);
  return name;
}

}  // namespace

std::optional<std::vector<std::string>> entry_path(std::string_view stored_name) {
  if (stored_name.find('\0') != std::string_view::npos)
    return std::nullopt;
  if (!stored_name.empty() && is_separator(stored_name.back()))
    return std::nullopt;  // folders come into being with the files below them
  std::vector<std::string> kept;
  const std::string_view name = without_drive(stored_name);
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto* end = std::find_if(name.begin() + start, name.end(), is_separator);
    const std::string_view component = name.substr(start, end - (name.begin() + start));
    start += component.size() + 1;
    if (component.empty() || component == ".")
      continue;
    // "a/../b" gives just "b", while "a/../../b" is refused at its second "..", when nothing is
    // left to remove.
    if (component == "..") {
      if (kept.empty())
        return std::nullopt;
      kept.pop_back();
      continue;
    }
    kept.emplace_back(component);
  }
  // Linux could write these names, but Windows would not: both systems skip them alike.
  if (!std::ranges::all_of(kept, is_plain_windows_name))
    return std::nullopt;
  return kept;
}

// The size is tested before `components[0]` is read, since a name such as "a/.." yields an empty
// list. A top-level file called like the resources folder is `Other`.
EntryKind entry_kind(const std::vector<std::string>& components) {
  if (components.size() == 1 && equals_ignoring_ascii_case(components[0], kLauncherFileName))
    return EntryKind::Launcher;
  if (components.size() >= 2 && equals_ignoring_ascii_case(components[0], kResourcesFolderName))
    return EntryKind::Resource;
  return EntryKind::Other;
}

}  // namespace korvalis::install
