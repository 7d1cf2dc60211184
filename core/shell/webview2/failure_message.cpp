// What the user reads when the shell cannot start or cannot go on: what failed, its code and
// what to do.
#include "core/platform/win32/wide.hpp"
#include "core/shell/webview2/webview2_app.hpp"

namespace korvalis::shell::webview2 {
namespace {

// Advice for failures before the page is up: close other installer windows and retry, then restart
// the computer or reinstall the runtime.
constexpr const wchar_t* kStartAdvice =
    L"Закройте другие окна установщика и программы удаления KORVALIS и запустите установщик "
    L"снова. Если ошибка повторится, перезагрузите компьютер или установите Microsoft Edge "
    L"WebView2 Runtime заново с сайта Microsoft: "
    L"https://developer.microsoft.com/microsoft-edge/webview2/";
// Advice for failures while running: an install or removal in progress was interrupted and has to
// be repeated.
constexpr const wchar_t* kStoppedAdvice =
    L"Если шла установка или удаление, они прерваны: запустите установщик снова и повторите.";

// Both pointers refer to string literals, which live as long as the process, so a Wording can be
// copied and returned without owning anything.
struct Wording {
  const wchar_t* what;
  const wchar_t* advice;
};

Wording wording(FailureKind kind) {
  // With no default label, a compiler that checks enum switches can point out a kind added without
  // its text.
  switch (kind) {
    case FailureKind::window:
      return {L"Не удалось запустить установщик KORVALIS: не создаётся его окно.", kStartAdvice};
    case FailureKind::runtime_library:
      return {
          L"Не удалось запустить установщик KORVALIS: не загружается среда выполнения "
          L"Microsoft Edge WebView2 Runtime.",
          kStartAdvice};
    case FailureKind::runtime_entry_point:
      return {
          L"Не удалось запустить установщик KORVALIS: среда выполнения Microsoft Edge "
          L"WebView2 Runtime повреждена или не подходит.",
          kStartAdvice};
    case FailureKind::environment:
      return {
          L"Не удалось запустить установщик KORVALIS: не запускается среда выполнения "
          L"Microsoft Edge WebView2 Runtime.",
          kStartAdvice};
    case FailureKind::controller:
      return {
          L"Не удалось запустить установщик KORVALIS: среда выполнения Microsoft Edge "
          L"WebView2 Runtime не открыла окно страницы.",
          kStartAdvice};
    case FailureKind::page:
      return {L"Не удалось запустить установщик KORVALIS: не открывается его страница.",
              kStartAdvice};
    case FailureKind::browser_process:
      return {
          L"Встроенный браузер установщика KORVALIS неожиданно завершил работу, и установщик "
          L"будет закрыт.",
          kStoppedAdvice};
    case FailureKind::page_process:
      return {
          L"Страница установщика KORVALIS неожиданно перестала работать, и установщик будет "
          L"закрыт.",
          kStoppedAdvice};
  }
  // Reached only by a value outside the listed kinds, so even then the user gets a general
  // sentence and the advice for an interrupted run.
  return {L"Установщик KORVALIS будет закрыт.", kStoppedAdvice};
}

}  // namespace

// Joins what failed, the code and the advice as three paragraphs. For E_FAIL the middle one reads
// "Код ошибки: 0x80004005."
std::wstring failure_message(FailureKind kind, HRESULT code) {
  const Wording text = wording(kind);
  // The first operand has to be a std::wstring, since two plain wide literals or pointers cannot
  // be joined with +.
  return std::wstring(text.what) + L"\n\nКод ошибки: " +
         platform::win32::to_wide(hresult_text(code)) + L".\n\n" + text.advice;
}

void show_failure_message(HWND owner, FailureKind kind, HRESULT code) {
  // The call returns only when the user closes the box. Meanwhile it pumps this thread's messages,
  // so window procedures can still run. A null owner gives a box that belongs to no window.
  MessageBoxW(owner, failure_message(kind, code).c_str(), L"KORVALIS Installer",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace korvalis::shell::webview2
