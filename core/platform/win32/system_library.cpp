// Loading system DLLs from the system folder only.
#include "core/platform/win32/system_library.hpp"

namespace korvalis::platform::win32 {

HMODULE load_system_library(const wchar_t* name) noexcept {
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace korvalis::platform::win32
