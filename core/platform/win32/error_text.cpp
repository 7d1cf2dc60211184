// Error descriptions on Windows: every one from FormatMessageW. A C runtime error number is
// first mapped to the Win32 error it stands for, since the C runtime words it in English.
#include <windows.h>

#include <array>
#include <cerrno>
#include <utility>

#include "core/platform/error_text.hpp"
#include "core/platform/unicode.hpp"
#include "core/platform/win32/system_message.hpp"

namespace korvalis::platform {
namespace {

constexpr std::array<std::pair<int, DWORD>, 17> kErrnoToWin32{{
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EEXIST, ERROR_FILE_EXISTS},
    {ENOSPC, ERROR_DISK_FULL},
    {ENOTDIR, ERROR_DIRECTORY},
    {EISDIR, ERROR_ACCESS_DENIED},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EROFS, ERROR_WRITE_PROTECT},
    {EBUSY, ERROR_BUSY},
    {EIO, ERROR_GEN_FAILURE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EBADF, ERROR_INVALID_HANDLE},
}};

}  // namespace

std::string error_text(const std::error_code& error) {
  try {
    if (error.category() == std::system_category())
      return win32::system_message(static_cast<DWORD>(error.value()));
    if (error.category() == std::generic_category()) {
      for (const auto& [number, code] : kErrnoToWin32) {
        if (number == error.value())
          return win32::system_message(code);
      }
    }
    return sanitize_utf8(error.message());
  } catch (...) {
    return "error " + std::to_string(error.value());
  }
}

}  // namespace korvalis::platform
