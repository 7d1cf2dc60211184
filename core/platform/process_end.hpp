// Ending this process at once, with no destructors and no waiting for other threads.
#pragma once

namespace korvalis::platform {

// Flushes the standard streams and ends the process with `code`. Worker threads are cut off
// where they stand: nothing they use is destroyed first, so none of them can touch freed memory.
[[noreturn]] void end_process_now(int code) noexcept;

}  // namespace korvalis::platform
