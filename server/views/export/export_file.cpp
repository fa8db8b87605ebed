/*
 * Picks the folder for a user's files and runs a write callback through replaceFileAside, so that
 * failures from either side leave as one ExportError.
 */
#include "export_file.h"

#include "file_aside.h"
#include "sheet.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace olm {

namespace {

QString withSeparator(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

QString userFilesFolder(const QString& appFolder)
{
    const QFileInfo report(QDir(appFolder).filePath(QStringLiteral("report")));
    // Both tests count: a plain file named "report", or a folder without write permission, leads
    // to the documents folder.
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
    try {
        replaceFileAside(path, write);
    } catch (const FileAsideError& error) {
        throw ExportError(path, error.reason());
    } catch (const ExportError& error) {
        // The writers know only a device and throw with an empty path; the real one is put in
        // here.
        throw ExportError(path, error.reason());
    }
}

} // namespace olm
