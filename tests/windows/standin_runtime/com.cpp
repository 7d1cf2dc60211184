// String conventions of the SDK: task-memory out-parameters, UTF-16 at the boundary.
#include "tests/windows/standin_runtime/com.hpp"

#include <cstring>

#include "core/platform/win32/wide.hpp"

namespace korvalis::standin {

// Takes the length from the view, so `text` needs no terminator of its own: "ab" allocates three
// wchar_t, an empty text one. On failure `*out` is left untouched.
HRESULT co_string(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr)
    return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy == nullptr)
    return E_OUTOFMEMORY;
  std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
  copy[text.size()] = L'\0';
  *out = copy;
  return S_OK;
}

std::wstring wide(std::string_view utf8) {
  return platform::win32::to_wide(utf8);
}

std::string utf8(std::wstring_view wide) {
  return platform::win32::from_wide(wide);
}

// Null gives an empty string here, since a wstring_view must not be built from a null pointer.
std::string utf8(LPCWSTR wide) {
  return wide == nullptr ? std::string() : platform::win32::from_wide(wide);
}

}  // namespace korvalis::standin
