#include "help_page.h"

#include "busy_cursor.h"
#include "dialogs.h"
#include "text_lookup.h"

#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

namespace olm {

HelpPage::HelpPage(Dialogs& dialogs, OpenUrl open)
    : m_dialogs(dialogs)
{
    setOpener(std::move(open));
}

void HelpPage::setOpener(OpenUrl open)
{
    m_open = open ? std::move(open) : OpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); });
}

QString HelpPage::path(const QString& appFolder, const QString& language)
{
    return QDir(appFolder).filePath(QStringLiteral("help/OlmPrintServer_") + language + QStringLiteral(".html"));
}

bool HelpPage::show(QWidget* parent, const QString& appFolder, const QString& language)
{
    BusyCursor busy;
    const QString page = path(appFolder, language);
    const QFileInfo info(page);
    if (!info.isFile() || !info.isReadable()) {
        busy.release();
        warn(parent, QStringLiteral("sMsgAjudaAusente"), page);
        return false;
    }
    if (!m_open(QUrl::fromLocalFile(info.absoluteFilePath()))) {
        busy.release();
        warn(parent, QStringLiteral("sMsgAjudaNaoAbre"), page);
        return false;
    }
    return true;
}

void HelpPage::warn(QWidget* parent, const QString& key, const QString& page)
{
    // The text comes from the message file. The page's name is what the administrator
    // needs, so it is shown even when the text lacks its place or is missing altogether.
    const QString name = QDir::toNativeSeparators(page);
    QString text = ReadDialogText(QStringLiteral("Principal"), key);
    if (text.contains(QLatin1String("%s")))
        text = fillPattern(text, { name });
    else
        text = text.isEmpty() ? name : text + QLatin1Char('\n') + name;
    m_dialogs.message(parent, DialogKind::Warning, text);
}

} // namespace olm
