// Spoolcap: records every print job it sees printing into the job spool file, until the
// key P is pressed or the process is asked to end (SIGTERM, SIGINT, SIGHUP; the manager
// stops it so). No settings, no arguments; the exit code is always 0. Either way it ends
// through the destructors: the spooler's change subscription is cancelled and the terminal
// restored.

#include "collector.h"
#include "console.h"
#include "spool_path.h"
#include "sysinfo.h"
#include "termination.h"

#include <iostream>

int main()
{
    // First thing: the manager may stop a collector that is still starting.
    olm::installTerminationHandler(true);
    auto spooler = olm::createSystemSpooler();
    olm::ConsoleKeys keys;
    // On a terminal the console puts in handlers of its own, which would restore the
    // terminal and die of the signal: ending through the loop restores it as well and also
    // cancels the subscription.
    if (keys.interactive())
        olm::installTerminationHandler(true);
    // Only the upper-case P ends the program; every other key is read and dropped.
    auto stopKey = [&keys] {
        if (olm::terminationRequested())
            return true;
        if (!keys.interactive())
            return false;
        while (auto key = keys.poll()) {
            if (*key == 'P')
                return true;
        }
        return false;
    };
    olm::Collector collector(*spooler, olm::spoolFileFor(olm::executablePath()), std::cout);
    if (collector.start(stopKey))
        collector.run(stopKey);
    return 0;
}
