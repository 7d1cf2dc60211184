// A joined Win32 thread whose stack reservation is the size asked for.
#include <windows.h>

#include <memory>

#include "core/platform/thread.hpp"
#include "core/platform/win32/last_error.hpp"
#include "core/platform/win32/system_library.hpp"
#include "core/platform/win32/wide.hpp"

namespace korvalis::platform {
namespace {

struct ThreadWork {
  std::wstring name;
  std::function<void()> work;
};

using SetThreadDescriptionFunction = HRESULT WINAPI(HANDLE, PCWSTR);

DWORD WINAPI thread_main(void* raw) {
  auto* work = static_cast<ThreadWork*>(raw);
  // Names are a debugging aid that older systems lack, so the function is looked up.
  if (auto* set_description = win32::system_function<SetThreadDescriptionFunction>(
          L"kernel32.dll", "SetThreadDescription")) {
    set_description(GetCurrentThread(), work->name.c_str());
  }
  work->work();
  return 0;
}

}  // namespace

std::expected<void, std::error_code> run_on_thread_with_stack(std::size_t stack_size,
                                                              const std::string& name,
                                                              std::function<void()> work) {
  auto data = std::make_unique<ThreadWork>(ThreadWork{win32::to_wide(name), std::move(work)});
  // Without the flag the size would only be committed, and the reservation would stay 1 MiB.
  HANDLE thread = CreateThread(nullptr, stack_size, thread_main, data.get(),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr)
    return std::unexpected(win32::last_error());
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace korvalis::platform
