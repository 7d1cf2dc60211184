// The system's wording of a Win32 error, from FormatMessageW in the user's language.
#pragma once

#include <windows.h>

#include <string>

namespace korvalis::platform::win32 {

// UTF-8, without the trailing line break; `source` names a module whose message table holds the
// code (WinHTTP's errors live in winhttp.dll). A code without text gives "error N".
std::string system_message(DWORD code, HMODULE source = nullptr);

}  // namespace korvalis::platform::win32
