// Win32 answers as error values: the thread's last error, and the calls that fill a caller's
// wide-character buffer.
#pragma once

#include <windows.h>

#include <expected>
#include <string>
#include <system_error>

namespace korvalis::platform::win32 {

inline std::error_code last_error() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

// For calls such as GetCurrentDirectoryW and GetFullPathNameW, `call(size, buffer)`: the length
// written, or, when the buffer is short, the size needed with the terminator; 0 on failure. The
// answer may grow between two calls (the current folder changed meanwhile), so it asks again.
template <class Call>
std::expected<std::wstring, std::error_code> wide_answer(Call call) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = call(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0)
      return std::unexpected(last_error());
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);
  }
  return std::unexpected(std::make_error_code(std::errc::filename_too_long));
}

}  // namespace korvalis::platform::win32
