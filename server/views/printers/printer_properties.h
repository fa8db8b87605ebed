#pragma once

// A printer's properties, as the side panel's printer list (double click) and TfrmImpressora
// show them. Where the system has a properties dialog of its own (Windows), that dialog is
// shown; elsewhere (CUPS) the printer's attributes are fetched off the GUI thread and shown
// read-only in TfrmPropriedadeImpressora, beside a button to the printer's page of the
// spooler's web interface. A printer that is gone, or a spooler that does not answer, gets a
// warning naming the printer. The hourglass shows while the spooler is asked, and goes
// away on every path.
//
// GUI thread only.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace olm {

class Dialogs;
class PrinterAdministration;

// Opens a URL in the desktop's browser or file manager; a warning naming it when nothing
// opens it.
bool openPage(Dialogs& dialogs, QWidget* parent, const QString& url);

class PrinterPropertiesAction : public QObject {
    Q_OBJECT

public:
    using AdminFactory = std::function<std::unique_ptr<PrinterAdministration>()>;

    // factory: the machine's spooler unless a caller (a test) gives another.
    explicit PrinterPropertiesAction(Dialogs& dialogs, AdminFactory factory = {}, QObject* parent = nullptr);
    ~PrinterPropertiesAction() override;

    // The spooler to ask (a test's own server).
    void setAdministration(AdminFactory factory) { m_factory = std::move(factory); }

    // Shows the properties of the printer name for owner; nothing for an empty name, nor
    // while an earlier request is still being answered.
    void show(QWidget* owner, const QString& name);
    bool busy() const { return m_busy; }

    // The page that lists the spooler's printers (CUPS: /printers/ of its web interface).
    QString printersPage() const;

signals:
    // A request ended: its dialog was closed, or its warning shown.
    void finished();

private:
    Dialogs& m_dialogs;
    AdminFactory m_factory;
    bool m_busy = false;
};

} // namespace olm
