// The runtime's installation: the download into memory, the file in a folder of our own, the
// signature, the bootstrapper's run.
#include "core/shell/webview2/runtime_installation.hpp"

#include <windows.h>

#include <memory>

#include "core/install/download/bundle_transfer.hpp"
#include "core/install/download/logged_http_client.hpp"
#include "core/platform/command_line.hpp"
#include "core/platform/known_folders.hpp"
#include "core/platform/process.hpp"
#include "core/platform/win32/unique_handle.hpp"
#include "core/platform/win32/wide.hpp"
#include "core/shell/webview2/authenticode.hpp"
#include "core/shell/webview2/com.hpp"
#include "core/shell/webview2/runtime_progress.hpp"

namespace korvalis::shell::webview2 {
namespace {

using platform::win32::from_wide;
using platform::win32::KernelHandle;
using platform::win32::to_wide;

// A program whose manifest asks for administrator rights (winerror.h's ERROR_ELEVATION_REQUIRED,
// which WIN32_LEAN_AND_MEAN leaves out).
constexpr DWORD kElevationRequired = 740;
constexpr const wchar_t* kBootstrapperName = L"MicrosoftEdgeWebview2Setup.exe";
// The bootstrapper downloads the runtime itself (well over 100 MB): a slow line takes minutes.
constexpr DWORD kRunLimitMs = 30 * 60 * 1000;

// The transfer requires an event sink, but the progress window shows only the coarse step, so its
// events are dropped here.
class NoListener final : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
};

std::string system_error(DWORD error) {
  return std::to_string(error);
}

// Fetches the whole bootstrapper into memory; nothing touches the disk until the transfer has
// succeeded. Client and transfer failures both come back as text for the user.
std::expected<install::GrowingBuffer, std::string> download(const Settings& settings,
                                                            platform::SupportLog& log) {
  log.write("downloading the web view runtime's bootstrapper from " + settings.bootstrapper_url);
  // A request may last 300 seconds in total; a stalled one is limited to 60 seconds unless the
  // settings name another limit.
  auto client = install::make_http_client(
      {.request_time_limit = std::chrono::seconds(300),
       .extra_ca_file = settings.extra_ca_file,
       .stall_limit = settings.http_stall_limit.value_or(std::chrono::seconds(60))});
  if (!client)
    return std::unexpected("не удалось начать загрузку (" + client.error() + ")");
  const auto logged = install::with_request_log(std::move(*client), &log);
  NoListener nobody;
  // Carries no expected values: what vouches for these bytes is the signature, checked later on
  // the written file.
  install::BundleCheck unchecked({}, {});
  install::TransferSettings transfer;
  // Without a configured delay the transfer keeps its own default first wait.
  transfer.retry.first_wait = settings.http_retry_delay.value_or(transfer.retry.first_wait);
  auto bytes =
      install::transfer_bundle(*logged, settings.bootstrapper_url, nobody, unchecked, transfer);
  if (!bytes)
    return std::unexpected(bytes.error().text);
  return std::move(*bytes);
}

// A folder of our own under the temporary folder, so nothing planted beside the bootstrapper is
// loaded by it.
std::expected<platform::Path, std::string> fresh_folder() {
  const platform::Path base = platform::temporary_folder();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Process id plus tick count, with the attempt added so that a retry within the same tick
    // still gets another name: ticks at 5000 give 5000, then 5001.
    const platform::Path folder =
        base / to_wide("korvalis-webview2-" + std::to_string(platform::current_process_id()) + "-" +
                       std::to_string(GetTickCount64() + attempt));
    // CreateDirectoryW fails on an existing folder, so a returned folder was made by this call.
    if (CreateDirectoryW(folder.c_str(), nullptr))
      return folder;
    // Only a taken name is worth another try; a missing base folder or denied access would fail
    // the same way each time.
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  return std::unexpected("не удалось создать временную папку (ошибка " +
                         system_error(GetLastError()) + ")");
}

// CREATE_NEW refuses to reuse an existing file, and a short write counts as failure. The handle
// closes on return, which verify_and_run needs: its open does not share writing and would fail
// while a writer is still there.
std::expected<void, std::string> write_file(const platform::Path& path,
                                            const install::GrowingBuffer& bytes) {
  const KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!file.valid() ||
      !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size())
    return std::unexpected("не удалось сохранить установщик (ошибка " +
                           system_error(GetLastError()) + ")");
  return {};
}

// Runs the verified file, whose handle stays open without write sharing until it has ended.
std::expected<void, std::string> run_bootstrapper(const platform::Path& path,
                                                  const platform::Path& folder,
                                                  platform::SupportLog& log) {
  const std::vector<std::string> parts{from_wide(path.native()), "/silent", "/install"};
  // CreateProcessW may modify its command line, so this has to be a writable buffer and not a
  // constant.
  std::wstring command_line = to_wide(platform::build_command_line(parts));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessW never elevates: the runtime is installed for this user alone.
  if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, nullptr, folder.c_str(), &startup, &process)) {
    // Taken before the log is written, since calls made there could replace the thread's last
    // error.
    const DWORD error = GetLastError();
    log.write("the bootstrapper did not start (error " + system_error(error) + ")");
    return std::unexpected(error == kElevationRequired
                               ? std::string("установщик требует прав администратора")
                               : "установщик не запустился (ошибка " + system_error(error) + ")");
  }
  const KernelHandle running(process.hProcess);
  // Only the process handle is needed for waiting; the thread handle would otherwise leak.
  CloseHandle(process.hThread);
  log.write("the bootstrapper runs with /silent /install");
  if (WaitForSingleObject(running.get(), kRunLimitMs) != WAIT_OBJECT_0)
    return std::unexpected(std::string("установщик не завершился за 30 минут"));
  DWORD code = 0;
  GetExitCodeProcess(running.get(), &code);
  // The exit code is shown as an HRESULT, the same form in the log and in the user's text.
  log.write("the bootstrapper ended with " + hresult_text(static_cast<HRESULT>(code)));
  if (code != 0)
    return std::unexpected("установщик завершился с кодом " +
                           hresult_text(static_cast<HRESULT>(code)));
  return {};
}

// Holds one read handle across both the signature check and the run. Sharing only reading keeps
// others from writing, replacing or deleting the file in between, while still letting the system
// open it to start it.
std::expected<void, std::string> verify_and_run(const platform::Path& path,
                                                const platform::Path& folder,
                                                const Settings& settings, platform::SupportLog& log,
                                                std::atomic<RuntimeStep>& step) {
  const KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid())
    return std::unexpected("не удалось открыть установщик (ошибка " + system_error(GetLastError()) +
                           ")");
  const auto signature = check_signature(file.get(), path.native(), settings.bootstrapper_signer);
  if (!signature) {
    log.write("the bootstrapper is refused: " + signature.error().detail);
    return std::unexpected(signature.error().text);
  }
  log.write("the bootstrapper's signature verifies and names " + settings.bootstrapper_signer);
  // Set only once the signature is accepted, so the window never announces an installation that is
  // then refused.
  step = RuntimeStep::installing;
  return run_bootstrapper(path, folder, log);
}

std::expected<void, std::string> download_and_run(const Settings& settings,
                                                  platform::SupportLog& log,
                                                  std::atomic<RuntimeStep>& step) {
  const auto bytes = download(settings, log);
  if (!bytes)
    return std::unexpected(bytes.error());
  const auto folder = fresh_folder();
  if (!folder)
    return std::unexpected(folder.error());
  const platform::Path path = *folder / kBootstrapperName;
  // Covers the writing of the file too, which has no step of its own.
  step = RuntimeStep::checking;
  auto done = write_file(path, *bytes);
  if (done)
    done = verify_and_run(path, *folder, settings, log, step);
  // Reached on success and failure alike, after verify_and_run has closed its handle, which would
  // block the deletion. The file goes first because RemoveDirectoryW removes only empty folders.
  DeleteFileW(path.c_str());
  RemoveDirectoryW(folder->c_str());
  return done;
}

}  // namespace

bool offer_runtime_installation() {
  constexpr const wchar_t* kText =
      L"Для работы установщика KORVALIS нужна среда выполнения Microsoft Edge WebView2 Runtime, "
      L"но она не установлена на этом компьютере.\n\n"
      L"Установить её сейчас? Установщик скачает её с сайта Microsoft и установит для вашей "
      L"учётной записи; это может занять несколько минут.";
  // Anything but yes counts as no, including a box that could not be shown.
  return MessageBoxW(nullptr, kText, L"KORVALIS Installer",
                     MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
}

std::expected<void, std::string> install_runtime(const Settings& settings,
                                                 platform::SupportLog* log) {
  // The work may outlive this call when the user stops waiting: it keeps what it uses.
  const auto no_log = std::make_shared<platform::SupportLog>();
  platform::SupportLog& target = log != nullptr ? *log : *no_log;
  // `settings` is copied and `no_log` shared, so both survive this call; `target` is only a
  // reference, which is why a log passed by the caller must outlive the work.
  auto done = run_with_progress([settings, &target, no_log](std::atomic<RuntimeStep>& step) {
    return download_and_run(settings, target, step);
  });
  // The outer optional is empty when the user stopped waiting; a failed installation is instead an
  // error inside the value returned below.
  if (!done) {
    target.write("the user stopped waiting for the runtime's installation");
    return std::unexpected(std::string("установка прервана"));
  }
  return *done;
}

}  // namespace korvalis::shell::webview2
