#pragma once

// Moving the job spool file aside for the import. The collector appends records while the
// manager works, so the spool file is held exclusively while it is copied and removed: no
// record can be appended between the copy and the removal, and a collector that finds the
// file held waits briefly and writes its record into a fresh file afterwards.

#include <QString>

namespace olm {

enum class RotationResult {
    NoSpoolFile, // nothing to import
    Rotated, // the copy holds every record; the spool file is gone
    Busy, // the collector holds the file right now; try at the next cycle
    Failed, // the copy could not be written or the spool file not removed; nothing moved
};

// Copies spoolFile to copyFile (which must not exist: a copy left over from an import that
// failed is imported before another one is made) and removes spoolFile. Whatever fails,
// every record stays in exactly one of the two files. error receives the reason of Failed.
RotationResult rotateSpoolFile(const QString& spoolFile, const QString& copyFile, QString* error = nullptr);

} // namespace olm
