#pragma once

// The help of the manager (menu "Ajuda", F1): one page per interface language, shipped in
// "help/" of the application folder as "OlmPrintServer_<language>.html" and shown by the
// desktop's browser. A page that is missing, or that nothing on the desktop can show, is
// reported with its path rather than ignored: an administrator then knows which file to put
// back. Lives on the GUI thread.

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace olm {

class Dialogs;

class HelpPage {
public:
    // Hands a URL to the desktop; false when nothing took it.
    using OpenUrl = std::function<bool(const QUrl&)>;

    // open: empty for the desktop's own handler (QDesktopServices).
    explicit HelpPage(Dialogs& dialogs, OpenUrl open = {});

    // The page of a language below appFolder (a trailing separator is optional). An empty
    // or unknown language names a page that is not shipped.
    static QString path(const QString& appFolder, const QString& language);

    // Opens the page of language with the busy cursor shown meanwhile. A page that is
    // missing or cannot be opened gets a warning naming it. True when the page was handed on.
    bool show(QWidget* parent, const QString& appFolder, const QString& language);

    void setOpener(OpenUrl open);

private:
    void warn(QWidget* parent, const QString& key, const QString& page);

    Dialogs& m_dialogs;
    OpenUrl m_open;
};

} // namespace olm
