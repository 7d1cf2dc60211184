// The installation's status texts and error prefixes, exactly as the page shows them.
#pragma once

#include <string_view>

namespace korvalis::install::texts {

inline constexpr std::string_view kCreatingFolders = "Создание системных директорий...";
inline constexpr std::string_view kDownloadingVersionPrefix = "Загрузка KORVALIS Launcher ";
inline constexpr std::string_view kDownloadingVersionSuffix = "...";
inline constexpr std::string_view kDownloadingFromServer = "Загрузка лаунчера с сервера...";
inline constexpr std::string_view kReceiving = "Скачивание лаунчера...";
// While a broken download waits to go on, and why.
inline constexpr std::string_view kResuming = "Соединение прервано, продолжаем загрузку...";
inline constexpr std::string_view kRestarting = "Соединение прервано, начинаем загрузку заново...";
inline constexpr std::string_view kRangeRefused =
    "Сервер не продолжил загрузку, начинаем её заново...";
inline constexpr std::string_view kServerBusy = "Сервер занят, повторяем попытку...";
inline constexpr std::string_view kDownloadingAgain =
    "Загрузка пришла повреждённой, скачиваем заново...";
inline constexpr std::string_view kUnpacking = "Распаковка лаунчера...";
// Installing only what changed: the installed files compared first, then the rest fetched.
inline constexpr std::string_view kCheckingInstalled = "Проверка установленных файлов...";
inline constexpr std::string_view kFetchingChanges = "Скачивание изменений...";
inline constexpr std::string_view kBundleReplaced =
    "Лаунчер на сервере обновился, начинаем заново...";
inline constexpr std::string_view kConfiguring = "Настройка компонентов...";
inline constexpr std::string_view kFinishing = "Завершение установки...";

inline constexpr std::string_view kClientError = "Ошибка создания HTTP-клиента: ";
inline constexpr std::string_view kRequestError = "Ошибка загрузки лаунчера: ";
inline constexpr std::string_view kServerError = "Сервер вернул ошибку: ";
inline constexpr std::string_view kBodyError = "Ошибка загрузки: ";
inline constexpr std::string_view kNotZipPrefix = "Скачанный файл — не zip (первые байты: ";
inline constexpr std::string_view kNotZipSuffix = "...";
inline constexpr std::string_view kBundleDamaged =
    "Загрузка повреждена: скачанный лаунчер не совпадает с опубликованным, возможно, прокси или "
    "антивирус изменяет загружаемые файлы";
inline constexpr std::string_view kBundleNotSigned =
    "Лаунчер не подписан разработчиком: подпись отсутствует или не подходит к этой версии";
inline constexpr std::string_view kVersionAnswerDamaged =
    "Ответ сервера о версии лаунчера повреждён: загрузку нельзя проверить, поэтому она не начата";

inline constexpr std::string_view kArchiveError = "Ошибка чтения архива: ";
inline constexpr std::string_view kFileCreateError = "Ошибка создания файла: ";
inline constexpr std::string_view kLauncherCopyError = "Ошибка распаковки exe: ";
inline constexpr std::string_view kFolderCreateError = "Ошибка создания директории: ";
inline constexpr std::string_view kResourceCopyError = "Ошибка распаковки ресурса: ";
inline constexpr std::string_view kNoLauncher = "В бандле нет korvalis_launcher.exe";
inline constexpr std::string_view kLauncherReadError = "Ошибка чтения exe: ";
inline constexpr std::string_view kNotExecutable = "Распакованный файл — не exe (нет MZ-заголовка)";
// Before anything is written, with both sizes (space_check.hpp).
inline constexpr std::string_view kSpaceShortagePrefix =
    "Недостаточно места на диске: для установки нужно ";

}  // namespace korvalis::install::texts
