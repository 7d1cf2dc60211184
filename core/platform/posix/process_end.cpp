// _Exit skips atexit handlers and static destructors, which running threads may still need.
#include <cstdio>
#include <cstdlib>

#include "core/platform/process_end.hpp"

namespace korvalis::platform {

void end_process_now(int code) noexcept {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace korvalis::platform
