// Program entry of the installer and uninstaller.
#include <cstdio>
#include <cstdlib>

#include "core/startup.hpp"

int main() {
  const int code = korvalis::run_application();
  // Tasks may still be running when the window closes; the process ends without waiting.
  std::fflush(nullptr);
  std::_Exit(code);
}
