#include "spool_rotation.h"

#include "spoolfile.h"

#include <QFile>

namespace olm {

namespace {

std::filesystem::path toPath(const QString& file)
{
    return std::filesystem::path(file.toStdU16String());
}

RotationResult failed(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return RotationResult::Failed;
}

} // namespace

RotationResult rotateSpoolFile(const QString& spoolFile, const QString& copyFile, QString* error)
{
    if (!QFile::exists(spoolFile))
        return RotationResult::NoSpoolFile;
    if (QFile::exists(copyFile))
        return failed(error, QStringLiteral("a cópia %1 ainda não foi importada").arg(copyFile));

    SpoolOpenError openError = SpoolOpenError::None;
    auto held = ExclusiveFile::openExisting(toPath(spoolFile), openError);
    if (!held) {
        if (openError == SpoolOpenError::Busy)
            return RotationResult::Busy;
        // Gone between the check and the open: nothing to import.
        if (!QFile::exists(spoolFile))
            return RotationResult::NoSpoolFile;
        return failed(error, QStringLiteral("não foi possível abrir %1").arg(spoolFile));
    }
    // The held file takes the copy's name: its records are in the copy and nowhere else.
    if (!held->renameWhileHeld(toPath(copyFile)))
        return failed(error, QStringLiteral("não foi possível mover %1 para %2").arg(spoolFile, copyFile));
    return RotationResult::Rotated;
}

} // namespace olm
