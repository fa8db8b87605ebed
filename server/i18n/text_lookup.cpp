#include "text_lookup.h"

#include "funcoes.h"
#include "language_context.h"

#include <QDir>

namespace olm {

namespace {

QString languageFile(const QString& prefix)
{
    const QString folder = i18n::languageFolder();
    if (folder.isEmpty())
        return {};
    // The code goes into the name verbatim: an unknown or empty code names a file that
    // does not exist, which reads as empty texts. One that is not a plain name could point
    // outside the folder and names nothing.
    const QString code = i18n::language();
    if (!code.isEmpty() && !i18n::isLanguageName(code))
        return {};
    return QDir(folder).filePath(prefix + code + QStringLiteral(".lpu"));
}

QString readLanguageValue(const QString& file, const QString& section, const QString& key)
{
    if (file.isEmpty())
        return {};
    return ReadIniValue(file, section, key);
}

} // namespace

namespace i18n {

QString languageFolder()
{
    const QString folder = appFolder();
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QStringLiteral("language"));
}

QString messageFilePath()
{
    return languageFile(QStringLiteral("Default_"));
}

QString reportFilePath()
{
    return languageFile(QStringLiteral("Report_"));
}

} // namespace i18n

QString ReadDialogText(const QString& section, const QString& key)
{
    return readLanguageValue(i18n::messageFilePath(), section, key);
}

QString fillPattern(QString pattern, const QStringList& values)
{
    qsizetype from = 0;
    for (const QString& value : values) {
        const auto at = pattern.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        pattern.replace(at, 2, value);
        from = at + value.size();
    }
    return pattern;
}

QString ReadReportText(const QString& section, const QString& key)
{
    return readLanguageValue(i18n::reportFilePath(), section, key);
}

} // namespace olm
