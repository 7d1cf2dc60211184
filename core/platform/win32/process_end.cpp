// TerminateProcess rather than ExitProcess: no DLL detach runs while workers are mid-task.
#include <windows.h>

#include <cstdio>

#include "core/platform/process_end.hpp"

namespace korvalis::platform {

void end_process_now(int code) noexcept {
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));  // TerminateProcess on ourselves does not return
}

}  // namespace korvalis::platform
