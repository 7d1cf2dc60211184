// Environment variables through the wide API, so that values outside the code page survive.
#include <windows.h>

#include <vector>

#include "core/platform/environment.hpp"
#include "core/platform/win32/wide.hpp"

namespace korvalis::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wide_name = win32::to_wide(name);
  std::vector<wchar_t> buffer(256);
  while (true) {
    // A set but empty variable also answers 0; only the error tells it from a missing one.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                                 static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
      return std::string();
    }
    if (length < buffer.size())
      return win32::from_wide(std::wstring_view(buffer.data(), length));
    buffer.resize(length);  // the size needed, terminator included
  }
}

}  // namespace korvalis::platform
