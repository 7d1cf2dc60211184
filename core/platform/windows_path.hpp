// A Windows path over std::wstring with the part of Path's interface the product
// uses, by the same rules: std::filesystem costs the Windows executable its locale and stream
// machinery. Pure text, so it builds and is tested on every system.
#pragma once

#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis::platform {

class WindowsPath {
 public:
  using value_type = wchar_t;
  using string_type = std::wstring;
  static constexpr wchar_t preferred_separator = L'\\';
  class iterator;
  using const_iterator = iterator;

  WindowsPath() = default;
  WindowsPath(std::wstring text) : text_(std::move(text)) {}  // NOLINT: implicit, as the original
  WindowsPath(std::wstring_view text) : text_(text) {}        // NOLINT
  WindowsPath(const wchar_t* text) : text_(text) {}           // NOLINT

  const std::wstring& native() const noexcept { return text_; }
  const wchar_t* c_str() const noexcept { return text_.c_str(); }
  bool empty() const noexcept { return text_.empty(); }

  // Appends with one separator; an absolute right side, or one on another drive, replaces this
  // path, and one with a root directory keeps only this path's drive.
  WindowsPath& operator/=(const WindowsPath& right);
  friend WindowsPath operator/(WindowsPath left, const WindowsPath& right) {
    left /= right;
    return left;
  }

  WindowsPath root_name() const;
  WindowsPath root_directory() const;
  WindowsPath relative_path() const;
  WindowsPath parent_path() const;
  WindowsPath filename() const;

  bool has_root_name() const { return !root_name().empty(); }
  bool has_root_directory() const { return !root_directory().empty(); }
  bool has_relative_path() const { return !relative_path().empty(); }
  bool has_parent_path() const;
  bool has_filename() const { return !filename().empty(); }
  // A drive or server and a root directory: "C:\x" and "\\server\share" are, "\x" and "C:x" not.
  bool is_absolute() const { return has_root_name() && has_root_directory(); }
  bool is_relative() const { return !is_absolute(); }

  // "." and ".." resolved as text, separators made backslashes, "." for nothing left.
  WindowsPath lexically_normal() const;

  // Element by element: root name, root directory, then each name; byte for byte.
  int compare(const WindowsPath& other) const;
  friend bool operator==(const WindowsPath& a, const WindowsPath& b) { return a.compare(b) == 0; }
  friend std::strong_ordering operator<=>(const WindowsPath& a, const WindowsPath& b) {
    return a.compare(b) <=> 0;
  }

  // The elements, as Path iterates them: root name, root directory, each name,
  // and an empty name after a trailing separator.
  iterator begin() const;
  iterator end() const;

 private:
  enum class Kind { root_name, root_directory, name };
  struct Element {
    Kind kind;
    std::size_t position;
    std::size_t length;
  };

  // An element handed out by iteration or filename() stays one name even when it looks like a
  // drive ("C:" inside "\\?\C:\x"), as std::filesystem keeps its elements' kinds.
  static WindowsPath single_name(std::wstring text);
  std::vector<Element> elements() const;
  WindowsPath element_path(const Element& element) const;

  std::wstring text_;
  bool single_name_ = false;
};

class WindowsPath::iterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = WindowsPath;
  using difference_type = std::ptrdiff_t;
  using pointer = const WindowsPath*;
  using reference = const WindowsPath&;

  iterator() = default;
  reference operator*() const { return (*elements_)[index_]; }
  pointer operator->() const { return &(*elements_)[index_]; }
  iterator& operator++() {
    ++index_;
    return *this;
  }
  iterator operator++(int) {
    iterator before = *this;
    ++index_;
    return before;
  }
  iterator& operator--() {
    --index_;
    return *this;
  }
  iterator operator--(int) {
    iterator before = *this;
    --index_;
    return before;
  }
  friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

 private:
  friend class WindowsPath;
  iterator(std::shared_ptr<const std::vector<WindowsPath>> elements, std::size_t index)
      : elements_(std::move(elements)), index_(index) {}
  std::shared_ptr<const std::vector<WindowsPath>> elements_;
  std::size_t index_ = 0;
};

}  // namespace korvalis::platform
