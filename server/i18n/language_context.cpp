#include "language_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcLanguageSetting, "olm.i18n.setting")

namespace olm::i18n {

namespace {

struct Context {
    QMutex mutex;
    QString appFolder;
    QString language;
};

Context& context()
{
    static Context instance;
    return instance;
}

} // namespace

void setAppFolder(const QString& folder)
{
    Context& c = context();
    QMutexLocker lock(&c.mutex);
    c.appFolder = folder;
}

QString appFolder()
{
    Context& c = context();
    {
        QMutexLocker lock(&c.mutex);
        if (!c.appFolder.isEmpty())
            return c.appFolder;
    }
    // Without a QCoreApplication there is no executable folder to fall back on; the
    // lookups then find no file, which reads as empty texts.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

void setLanguage(const QString& code)
{
    Context& c = context();
    QMutexLocker lock(&c.mutex);
    c.language = code;
}

QString language()
{
    Context& c = context();
    QMutexLocker lock(&c.mutex);
    return c.language;
}

bool isLanguageName(const QString& code)
{
    // Long enough for any language and region tag; the limit keeps a hostile value short
    // in the log.
    if (code.isEmpty() || code.size() > 32)
        return false;
    for (QChar c : code) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'_' || c == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

QString installedLanguage(const QString& languageFolder, const QString& code)
{
    if (code.isEmpty())
        return code;
    if (isLanguageName(code) && !languageFolder.isEmpty()) {
        const QFileInfo folder(QDir(languageFolder).filePath(code));
        if (!folder.isSymLink() && folder.isDir())
            return code;
    }
    // The value is shown escaped (quoted, control characters as escapes): it is the
    // group's text.
    qCWarning(lcLanguageSetting).nospace()
        << "Language=" << code.left(64) << " in config.ini names no language folder in " << languageFolder << "; using "
        << kDefaultLanguage;
    return QString::fromLatin1(kDefaultLanguage);
}

} // namespace olm::i18n
