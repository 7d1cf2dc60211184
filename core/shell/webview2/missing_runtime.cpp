// What the user sees when the system's web view runtime is missing.
#include "core/platform/win32/wide.hpp"
#include "core/shell/webview2/webview2_app.hpp"

namespace korvalis::shell::webview2 {

// Shows a blocking error box saying the web view runtime is missing and where to get it. An empty
// `failure` gives the plain text; otherwise the failed installation's reason is put in front.
void show_missing_runtime_message(const std::string& failure) {
  constexpr const wchar_t* kText =
      L"Для работы установщика KORVALIS нужна среда выполнения Microsoft Edge WebView2 Runtime, "
      L"но она не установлена на этом компьютере.\n\n"
      L"Скачайте её с сайта Microsoft: "
      L"https://developer.microsoft.com/microsoft-edge/webview2/ "
      L"(раздел «Evergreen Bootstrapper»), установите и запустите установщик снова.";
  std::wstring text = kText;
  if (!failure.empty()) {
    // Adds a full stop only if missing: "ошибка 5" becomes "ошибка 5.", while a reason ending in
    // one stays unchanged.
    text = L"Не удалось установить среду выполнения Microsoft Edge WebView2 Runtime: " +
           platform::win32::to_wide(failure) + (failure.ends_with('.') ? L"" : L".") + L"\n\n" +
           text;
  }
  MessageBoxW(nullptr, text.c_str(), L"KORVALIS Installer",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace korvalis::shell::webview2
