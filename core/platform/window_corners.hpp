// Asks the window manager for rounded window corners where the system offers a preference.
#pragma once

namespace korvalis::platform {

// `native_window` is the system's window handle. The result is ignored by design: systems
// without the preference keep square corners.
void request_rounded_corners(void* native_window) noexcept;

}  // namespace korvalis::platform
