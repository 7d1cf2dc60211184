// Start-up hook of every Windows executable: from before main on, DLLs are searched for in the
// system folder only, never in the executable's own folder (a Downloads folder, say).
#include <windows.h>

namespace {

struct RestrictDllSearch {
  RestrictDllSearch() noexcept { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }
};

// Constructed before any other static object, so nothing can load a DLL the old way first.
[[gnu::init_priority(101)]] const RestrictDllSearch kRestrictDllSearch;

}  // namespace
