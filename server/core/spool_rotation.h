#pragma once

// Moving the job spool file aside for the import. The collector appends records while the
// manager works, so the spool file is held exclusively while it is renamed to the copy's
// name: the records move in one step and stand in exactly one of the two files, whenever the
// manager may be killed, and a collector that finds the file held waits briefly and writes its
// record into a fresh spool file afterwards.

#include <QString>

namespace olm {

enum class RotationResult {
    NoSpoolFile, // nothing to import
    Rotated, // the copy holds every record; the spool file is gone
    Busy, // the collector holds the file right now; try at the next cycle
    Failed, // the spool file could not be moved; nothing moved
};

// Renames spoolFile to copyFile, which must not exist: a copy left over from an import that
// failed is imported before another one is made. error receives the reason of Failed.
RotationResult rotateSpoolFile(const QString& spoolFile, const QString& copyFile, QString* error = nullptr);

} // namespace olm
