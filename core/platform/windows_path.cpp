// Windows path grammar: a root name ("C:", "\\server", "\\?", "\\."), a root directory (one
// separator), then names; both separators count, repeated ones act as one.
#include "core/platform/windows_path.hpp"

#include <algorithm>

namespace korvalis::platform {
namespace {

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Returns the first position at or after the given one that holds no separator, or the text's
// size; a position not on a separator comes back unchanged.
std::size_t skip_separators(const std::wstring& text, std::size_t position) {
  while (position < text.size() && is_separator(text[position]))
    ++position;
  return position;
}

// Reduces a comparison result of any size to -1, 0 or 1.
int sign(int value) {
  return (value > 0) - (value < 0);
}

}  // namespace

// Marks the text so that elements() returns it as one name without parsing it.
WindowsPath WindowsPath::single_name(std::wstring text) {
  WindowsPath name(std::move(text));
  name.single_name_ = true;
  return name;
}

// Splits the text into positions and lengths, which hold only while text_ is unchanged. "C:\a\\b\"
// gives the root name at 0 (length 2), the root directory at 2, names at 3 and 6, and an empty
// name at 8.
std::vector<WindowsPath::Element> WindowsPath::elements() const {
  std::vector<Element> found;
  const std::wstring& text = text_;
  const std::size_t length = text.size();
  if (length == 0)
    return found;
  if (single_name_)
    return {{Kind::name, 0, length}};
  std::size_t position = 0;
  if (is_separator(text[0])) {
    // Two separators and a name start a root name: "\\server", "\\?", "\\."; any other run
    // of separators is one root directory.
    if (length > 2 && is_separator(text[1]) && !is_separator(text[2])) {
      // Position 2 is known to be part of the name, so the scan starts at 3. "\\server\share"
      // gives a root name of length 8, a root directory at 8 and the name "share" at 9.
      position = 3;
      while (position < length && !is_separator(text[position]))
        ++position;
      found.push_back({Kind::root_name, 0, position});
      if (position < length)
        found.push_back({Kind::root_directory, position, 1});
      position = skip_separators(text, position);
    } else {
      position = skip_separators(text, 0);
      // Only separators: std::filesystem keeps the whole run as the one element.
      found.push_back({Kind::root_directory, 0, position == length ? length : 1});
    }
  } else if (length >= 2 && text[1] == L':') {
    // Any character before the colon counts as a drive. "C:x" has no root directory, so its name
    // starts at 2.
    found.push_back({Kind::root_name, 0, 2});
    if (length > 2 && is_separator(text[2]))
      found.push_back({Kind::root_directory, 2, 1});
    position = skip_separators(text, 2);
  }
  while (position < length) {
    std::size_t end = position;
    while (end < length && !is_separator(text[end]))
      ++end;
    found.push_back({Kind::name, position, end - position});
    position = skip_separators(text, end);
    if (end < length && position == length)
      found.push_back({Kind::name, length, 0});  // a trailing separator: an empty last name
  }
  return found;
}

// Names keep the single-name mark; roots are left to be parsed again, which gives the same kind.
WindowsPath WindowsPath::element_path(const Element& element) const {
  std::wstring text = text_.substr(element.position, element.length);
  return element.kind == Kind::name ? single_name(std::move(text)) : WindowsPath(std::move(text));
}

WindowsPath WindowsPath::root_name() const {
  const auto found = elements();
  if (!found.empty() && found.front().kind == Kind::root_name)
    return element_path(found.front());
  return {};
}

WindowsPath WindowsPath::root_directory() const {
  if (!empty() && text_.find_first_not_of(L"\\/") == std::wstring::npos)
    return WindowsPath(std::wstring(1, preferred_separator));  // as std::filesystem answers
  for (const Element& element : elements()) {
    if (element.kind == Kind::root_directory)
      return element_path(element);
  }
  return {};
}

// Cuts at the first name and keeps the rest as written, so "C:\a\b\" gives "a\b\". An empty name
// only ever follows another name, so the result is empty exactly when the path has no name.
WindowsPath WindowsPath::relative_path() const {
  if (single_name_)
    return *this;
  for (const Element& element : elements()) {
    if (element.kind == Kind::name)
      return WindowsPath(text_.substr(element.position));
  }
  return {};
}

// Keeps the text up to the end of the last element but one: "C:\a" gives "C:\", and "a\b\" gives
// "a\b" because its last element is the empty name. A bare root is its own parent.
WindowsPath WindowsPath::parent_path() const {
  if (!has_relative_path())
    return *this;
  const auto found = elements();
  if (found.size() < 2)
    return {};
  const Element& parent = found[found.size() - 2];
  return WindowsPath(text_.substr(0, parent.position + parent.length));
}

WindowsPath WindowsPath::filename() const {
  const auto found = elements();
  if (found.empty() || found.back().kind != Kind::name)
    return {};
  if (found.size() == 1)
    return *this;
  return element_path(found.back());
}

// Has to agree with parent_path(): a lone name such as "a" has no parent, while a bare root has
// itself.
bool WindowsPath::has_parent_path() const {
  if (!has_relative_path())
    return !empty();
  return elements().size() >= 2;
}

WindowsPath& WindowsPath::operator/=(const WindowsPath& right) {
  const WindowsPath right_root = right.root_name();
  // Root names are compared as exact text, so "c:" on the right also replaces a path on "C:".
  if (right.is_absolute() || (!right_root.empty() && right_root != root_name()))
    return *this = right;
  std::wstring joined;
  if (right.has_root_directory()) {
    joined = root_name().native();
  } else {
    // Asked before text_ is moved away. Without a file name no separator is added, so "C:" and "b"
    // join to "C:b", and "a\" does not get a second one.
    const bool needs_separator = has_filename();
    joined = std::move(text_);
    if (needs_separator)
      joined += preferred_separator;
  }
  // Skips the right side's root name, which is already on the left or empty: "C:a" and "C:b" give
  // "C:a\b".
  joined.append(right.text_, right_root.native().size());
  text_ = std::move(joined);
  // The joined text is a whole path again and must be parsed as one.
  single_name_ = false;
  return *this;
}

// Gathers the root and a stack of names, where ".." removes the name before it. "C:/a/./b/../c"
// leaves "a" and "c" on the stack and gives "C:\a\c".
WindowsPath WindowsPath::lexically_normal() const {
  if (empty())
    return {};
  std::wstring root;
  std::vector<std::wstring> names;
  bool trailing_separator = false;
  for (const Element& element : elements()) {
    std::wstring text = text_.substr(element.position, element.length);
    if (element.kind != Kind::name) {
      std::replace(text.begin(), text.end(), L'/', L'\\');
      root += text;
    } else if (text.empty() || text == L".") {
      trailing_separator = true;
    } else if (text != L"..") {
      names.push_back(std::move(text));
      trailing_separator = false;
    } else if (!names.empty() && names.back() != L"..") {
      names.pop_back();  // "a\.." goes, and with it the separator after it
      trailing_separator = true;
    } else if (names.empty() && has_root_directory()) {
      trailing_separator = true;  // nothing lies above a root directory
    } else {
      // With nothing to cancel the ".." stays, so "..\..\x" keeps both.
      names.push_back(std::move(text));
      trailing_separator = false;
    }
  }
  std::wstring normal = std::move(root);
  for (std::size_t i = 0; i < names.size(); ++i)
    normal += (i == 0 ? L"" : L"\\") + names[i];
  // A separator is not kept after "..", nor without names, where it would turn a relative path
  // into a rooted one: "a\.." ends up as "." and not "\".
  if (trailing_separator && !names.empty() && names.back() != L"..")
    normal += L'\\';
  return normal.empty() ? WindowsPath(L".") : WindowsPath(std::move(normal));
}

// Zero does not require equal text: "a\\b" and "a/b" match because separators between names are
// not compared.
int WindowsPath::compare(const WindowsPath& other) const {
  if (text_ == other.text_)
    return 0;
  const auto left = elements();
  const auto right = other.elements();
  // The views point into each path's own text, so the paths are taken by reference.
  auto root_of = [](const WindowsPath& path, const std::vector<Element>& found) {
    return !found.empty() && found.front().kind == Kind::root_name
               ? std::wstring_view(path.text_).substr(0, found.front().length)
               : std::wstring_view();
  };
  if (const int roots = root_of(*this, left).compare(root_of(other, right)); roots != 0)
    return sign(roots);
  auto names_start = [](const std::vector<Element>& found) {
    return std::ranges::find(found, Kind::name, &Element::kind);
  };
  const auto left_names = names_start(left);
  const auto right_names = names_start(right);
  // A root directory, if present, stands right before the first name, or last when there is none;
  // the check against begin() guards the step back.
  const bool left_directory =
      left_names != left.begin() && std::prev(left_names)->kind == Kind::root_directory;
  const bool right_directory =
      right_names != right.begin() && std::prev(right_names)->kind == Kind::root_directory;
  // With equal root names the path without a root directory sorts first: "C:a" before "C:\a".
  if (left_directory != right_directory)
    return left_directory ? 1 : -1;
  auto l = left_names;
  auto r = right_names;
  // Comparing names and not raw text puts "a\b" before "a.b", since "a" is shorter than "a.b",
  // although the backslash has the higher code.
  for (; l != left.end() && r != right.end(); ++l, ++r) {
    const std::wstring_view a = std::wstring_view(text_).substr(l->position, l->length);
    const std::wstring_view b = std::wstring_view(other.text_).substr(r->position, r->length);
    if (const int names = a.compare(b); names != 0)
      return sign(names);
  }
  if (l == left.end() && r == right.end())
    return 0;
  // The path that runs out of names first is the smaller one, so "a" comes before "a\" with its
  // extra empty name.
  return l == left.end() ? -1 : 1;
}

// Builds all element paths up front in a shared vector, so copies of the iterator refer to the
// same objects and do not depend on this path staying alive.
WindowsPath::iterator WindowsPath::begin() const {
  auto paths = std::make_shared<std::vector<WindowsPath>>();
  for (const Element& element : elements())
    paths->push_back(element_path(element));
  return iterator(std::move(paths), 0);
}

// Carries only the element count, as equality compares indexes alone. Both ends must therefore
// come from the same unchanged text.
WindowsPath::iterator WindowsPath::end() const {
  return iterator(nullptr, elements().size());
}

}  // namespace korvalis::platform
