// Program entry of the installer and uninstaller.
#include "core/platform/process_end.hpp"
#include "core/startup.hpp"

int main() {
  // Start-up returns only after a fatal failure; the window's close ends the process inside it.
  korvalis::platform::end_process_now(korvalis::run_application());
}
