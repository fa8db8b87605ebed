#include "spool_rotation.h"

#include "spoolfile.h"

#include <QFile>
#include <QSaveFile>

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
    std::string bytes;
    if (!held->readAll(bytes))
        return failed(error, QStringLiteral("não foi possível ler %1").arg(spoolFile));

    // The copy appears whole or not at all (written beside it, flushed, then renamed).
    QSaveFile copy(copyFile);
    if (!copy.open(QIODevice::WriteOnly)
        || copy.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())
        || !copy.commit())
        return failed(error, QStringLiteral("não foi possível gravar %1: %2").arg(copyFile, copy.errorString()));

    if (!held->removeWhileHeld()) {
        // The records would be found again in the spool file next time: drop the copy so
        // that they are imported once.
        QFile::remove(copyFile);
        return failed(error, QStringLiteral("não foi possível excluir %1").arg(spoolFile));
    }
    return RotationResult::Rotated;
}

} // namespace olm
