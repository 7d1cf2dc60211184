// The extended-length form of a full path; pure, so it is tested on every system.
#include "core/platform/long_path.hpp"

namespace korvalis::platform {
namespace {

bool is_separator(char16_t c) {
  return c == u'\\' || c == u'/';
}

bool is_drive_absolute(std::u16string_view path) {
  return path.size() >= 3 && path[1] == u':' && is_separator(path[2]) &&
         ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
}

// "\\server\share…", but not "\\?\…" or "\\.\…", which name no server.
bool is_unc(std::u16string_view path) {
  return path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) &&
         !(path[2] == u'?' || path[2] == u'.' || is_separator(path[2]));
}

}  // namespace

std::u16string extended_length_path(std::u16string_view full_path) {
  if (full_path.size() < kLongPathFrom)
    return std::u16string(full_path);
  if (is_drive_absolute(full_path))
    return u"\\\\?\\" + std::u16string(full_path);
  if (is_unc(full_path))
    return u"\\\\?\\UNC\\" + std::u16string(full_path.substr(2));
  return std::u16string(full_path);
}

}  // namespace korvalis::platform
