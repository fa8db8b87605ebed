#include "export_file.h"

#include "sheet.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <filesystem>
#include <system_error>

namespace olm {

namespace {

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
}

QString withSeparator(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

QString userFilesFolder(const QString& appFolder)
{
    const QFileInfo report(QDir(appFolder).filePath(QStringLiteral("report")));
    if (report.isDir() && report.isWritable())
        return withSeparator(report.absoluteFilePath());
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    // A failure to make it shows when the file is written, with the file's name.
    QDir().mkpath(documents);
    return withSeparator(QDir(documents).absolutePath());
}

void writeFileAside(const QString& path, const std::function<void(QIODevice&)>& write)
{
    const QFileInfo target(path);
    // QTemporaryFile makes its file exclusively (never through a name that exists) and for
    // this account alone.
    QTemporaryFile aside(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!aside.open())
        throw ExportError(path, aside.errorString());
    try {
        write(aside);
    } catch (const ExportError& error) {
        throw ExportError(path, error.reason());
    }
    if (!aside.flush())
        throw ExportError(path, aside.errorString());
    aside.close();
    if (aside.error() != QFileDevice::NoError)
        throw ExportError(path, aside.errorString());
    // A rename replaces the name itself: a link standing there is dropped, not followed, and
    // a file hard-linked to it elsewhere keeps its content.
    std::error_code error;
    std::filesystem::rename(fsPath(aside.fileName()), fsPath(path), error);
    if (error)
        throw ExportError(path, QString::fromStdString(error.message()));
    // The temporary name is gone; whatever may stand under it now is not ours to remove.
    aside.setAutoRemove(false);
}

} // namespace olm
