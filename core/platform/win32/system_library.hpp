// System DLLs outside the loader's known set are loaded by hand, from the system folder only, so
// that a DLL of the same name planted beside the executable is never picked up.
#pragma once

#include <windows.h>

namespace korvalis::platform::win32 {

// The module from the system folder, or nullptr; it stays loaded for the process.
HMODULE load_system_library(const wchar_t* name) noexcept;

// A function of a system DLL, cast to its type; nullptr when the DLL or the function is missing.
template <typename Function>
Function* system_function(const wchar_t* library, const char* name) noexcept {
  HMODULE module = load_system_library(library);
  if (module == nullptr)
    return nullptr;
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace korvalis::platform::win32
