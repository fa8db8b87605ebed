#include "language_context.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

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

} // namespace olm::i18n
