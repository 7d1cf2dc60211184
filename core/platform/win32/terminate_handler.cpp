// The handler std::terminate calls unless a program sets its own. libstdc++'s prints the type of
// the uncaught exception on stderr, which a window program does not have, and brings the C++
// demangler into every executable for it. This definition, an object of the link and so taken
// before the library's archive member, keeps both out; like libstdc++ built without its verbose
// handler, it ends the process as std::abort does.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  std::abort();
}

}  // namespace __gnu_cxx
