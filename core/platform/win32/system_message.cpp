// FormatMessageW and not FormatMessageA (what libstdc++'s system_category uses): the ANSI code
// page cannot hold a Russian text on every system, and we speak UTF-8 inside.
#include "core/platform/win32/system_message.hpp"

#include <string_view>

#include "core/platform/win32/wide.hpp"

namespace korvalis::platform::win32 {

std::string system_message(DWORD code, HMODULE source) {
  wchar_t* text = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
      (source != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  DWORD length =
      FormatMessageW(flags, source, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    while (length > 0 &&
           (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
      --length;
    message = from_wide(std::wstring_view(text, length));
  }
  LocalFree(text);
  return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace korvalis::platform::win32
