// Spoolcap: records every print job it sees printing into the job spool file, until the
// key P is pressed. No settings, no arguments; the exit code is always 0.

#include "collector.h"
#include "console.h"
#include "spool_path.h"
#include "sysinfo.h"

#include <iostream>

int main()
{
    auto spooler = olm::createSystemSpooler();
    olm::ConsoleKeys keys;
    // Only the upper-case P ends the program; every other key is read and dropped.
    auto stopKey = [&keys] {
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
