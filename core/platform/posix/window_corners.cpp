// X11 and Wayland window managers have no corner preference to ask for.
#include "core/platform/window_corners.hpp"

namespace korvalis::platform {

void request_rounded_corners(void* /*native_window*/) noexcept {}

}  // namespace korvalis::platform
