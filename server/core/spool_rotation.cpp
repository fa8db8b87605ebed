#include "spool_rotation.h"

#include "spoolfile.h"

#include <QFileInfo>

namespace olm {

namespace {

std::filesystem::path toPath(const QString& file)
{
    return std::filesystem::path(file.toStdU16String());
}

// Whether anything stands under the name, a link to nowhere included: such a link is
// reported as refused, not taken for "no spool file".
bool stands(const QString& file)
{
    const QFileInfo info(file);
    return info.exists() || info.isSymLink();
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
    if (!stands(spoolFile))
        return RotationResult::NoSpoolFile;
    if (stands(copyFile))
        return failed(error, QStringLiteral("a cópia %1 ainda não foi importada").arg(copyFile));

    SpoolOpenError openError = SpoolOpenError::None;
    auto held = ExclusiveFile::openExisting(toPath(spoolFile), openError);
    if (!held) {
        if (openError == SpoolOpenError::Busy)
            return RotationResult::Busy;
        // Gone between the check and the open: nothing to import.
        if (!stands(spoolFile))
            return RotationResult::NoSpoolFile;
        return failed(error,
            QStringLiteral("não foi possível abrir %1: %2")
                .arg(spoolFile, QString::fromStdString(spoolFileErrorText())));
    }
    // The held file takes the copy's name: its records are in the copy and nowhere else.
    if (!held->renameWhileHeld(toPath(copyFile)))
        return failed(error, QStringLiteral("não foi possível mover %1 para %2").arg(spoolFile, copyFile));
    return RotationResult::Rotated;
}

} // namespace olm
