// Path joining and conversions shared by both platform sides.
#include "core/platform/paths.hpp"

#include "core/platform/environment.hpp"
#include "core/platform/unicode.hpp"

namespace korvalis::platform {
namespace {

bool ends_with_separator(std::string_view folder, PathStyle style) {
  const char last = folder.back();
  return last == '/' || (style == PathStyle::Windows && last == '\\');
}

bool is_bare_drive(std::string_view folder) {
  return folder.size() == 2 && folder[1] == ':' &&
         ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'));
}

}  // namespace

std::string join_path(std::string_view folder, std::string_view name, PathStyle style) {
  std::string joined(folder);
  const bool needs_separator = !folder.empty() && !ends_with_separator(folder, style) &&
                               !(style == PathStyle::Windows && is_bare_drive(folder));
  if (needs_separator)
    joined += style == PathStyle::Windows ? '\\' : '/';
  joined += name;
  return joined;
}

std::string default_install_dir() {
  if constexpr (kNativePathStyle == PathStyle::Windows) {
    return "C:\\Games\\KORVALIS";
  } else {
    const std::string home = environment_variable("HOME").value_or("");
    return join_path(home.empty() ? "/" : home, "Games/KORVALIS");
  }
}

// Our own UTF-16 rules on Windows: path::u8string() throws on a name with an unpaired surrogate,
// which NTFS allows, and would stop a removal half way.
Path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  const std::u16string wide = utf8_to_utf16(text);
  return Path(std::wstring(wide.begin(), wide.end()));
#else
  return Path(sanitize_utf8(text));
#endif
}

std::string path_to_utf8(const Path& path) {
#ifdef _WIN32
  const std::wstring& wide = path.native();
  return utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
#else
  return sanitize_utf8(path.native());
#endif
}

}  // namespace korvalis::platform
