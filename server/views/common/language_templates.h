#pragma once

// Language templates for translators: in developer mode, Ctrl+Alt+G in any window of the
// program writes a form language file for that window, filled with the texts it shows now
// (languageTemplateLines), to a file the developer picks.
//
// The chord is watched by an application-wide event filter rather than a shortcut: a
// shortcut of the main window does not fire while a modal dialog (the login, a message box)
// is in front, and those dialogs need templates too. With developer mode off the key goes on
// to the window as usual. GUI thread only.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace olm {

class Dialogs;
class ErrorHandler;

class LanguageTemplates : public QObject {
    Q_OBJECT

public:
    // Asks where to save: the proposed path (the shipped Portuguese file of the form) in,
    // the chosen path out, nothing when cancelled.
    using FileChooser = std::function<std::optional<QString>(QWidget* parent, const QString& proposedPath)>;

    // appFolder: the folder that holds "language/". errors: where a failed write is shown.
    LanguageTemplates(Dialogs& dialogs, ErrorHandler& errors, QString appFolder, QObject* parent = nullptr);
    ~LanguageTemplates() override;

    bool developerMode() const { return m_developerMode; }
    void setDeveloperMode(bool on) { m_developerMode = on; }

    // Watches every key press of the application from now on (until destroyed).
    void watchApplication();

    // Replaces the file dialog (tests).
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }

    // Writes the template of a form: proposes language/pt_BR/<form>.lpu, asks before
    // replacing an existing file, and writes the file whole or not at all (a failure goes to
    // the error dialog and leaves an existing file as it was). True when a file was written.
    bool GenerateLanguageTemplate(QWidget* form);

    // The proposed file for a form's template.
    QString proposedPath(const QString& formName) const;

    // Writes lines as UTF-8 with CR LF, replacing path atomically. False with a reason
    // when it could not.
    static bool writeTemplate(const QString& path, const QStringList& lines, QString* error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* formOf(QObject* receiver) const;

    Dialogs& m_dialogs;
    ErrorHandler& m_errors;
    QString m_appFolder;
    FileChooser m_chooser;
    bool m_developerMode = false;
    bool m_generating = false;
};

} // namespace olm
