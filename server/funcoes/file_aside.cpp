#include "file_aside.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <filesystem>
#include <system_error>

namespace olm {

namespace {

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
}

} // namespace

void replaceFileAside(const QString& path, const std::function<void(QIODevice&)>& write)
{
    const QFileInfo target(path);
    // QTemporaryFile makes its file exclusively (never through a name that exists) and for
    // this account alone.
    QTemporaryFile aside(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!aside.open())
        throw FileAsideError(aside.errorString());
    write(aside);
    if (!aside.flush())
        throw FileAsideError(aside.errorString());
    aside.close();
    if (aside.error() != QFileDevice::NoError)
        throw FileAsideError(aside.errorString());
    // A rename replaces the name itself: a link standing there is dropped, not followed, and
    // a file hard-linked to it elsewhere keeps its content.
    std::error_code error;
    std::filesystem::rename(fsPath(aside.fileName()), fsPath(path), error);
    if (error)
        throw FileAsideError(QString::fromStdString(error.message()));
    // The temporary name is gone; whatever may stand under it now is not ours to remove.
    aside.setAutoRemove(false);
}

} // namespace olm
