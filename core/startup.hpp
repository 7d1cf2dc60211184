// The start-up routine: from the program entry to the run loop.
#pragma once

namespace korvalis {

// Builds the shell, the dispatcher and the context, then runs the loop. Returns the exit code:
// 0 after the window closed, 101 after a fatal start-up failure (already reported on stderr).
int run_application();

}  // namespace korvalis
