// The start-up routine: from the program entry to the run loop.
#pragma once

namespace korvalis {

// Builds the shell, the dispatcher and the context, then runs the loop. Once the loop has run,
// the process ends inside this call with code 0; it returns only the fatal code 101, after the
// failure has been reported on stderr.
int run_application();

}  // namespace korvalis
