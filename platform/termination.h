#pragma once

// A request to end the process from outside (SIGTERM, SIGINT; a console close on Windows),
// turned into a flag that the program's own loop looks at, so that it can end cleanly.

namespace olm {

// With hangup, SIGHUP (the terminal went away) ends the process too.
void installTerminationHandler(bool hangup = false);
bool terminationRequested();

} // namespace olm
