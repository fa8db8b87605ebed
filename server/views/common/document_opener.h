#pragma once

// Opening a file the program wrote (a chart bitmap, a spreadsheet) with the program the
// desktop associates with its kind. Windows take an opener so that tests see what would be
// opened instead of starting a real program.

#include <QString>
#include <functional>

namespace olm {

using DocumentOpener = std::function<void(const QString& path)>;

// The desktop's handler. A file kind without one is no error: nothing opens, as when the
// user closes the program at once; the reason is logged.
DocumentOpener desktopOpener();

// The message for a file the program could not write: the message file's text naming the
// file, then the system's reason.
QString fileNotWrittenText(const QString& path, const QString& reason);

// The message after the program wrote a file the user asked for, naming it.
QString fileWrittenText(const QString& path);

} // namespace olm
