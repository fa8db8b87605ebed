#pragma once

// What the manager's life (ManagerApp) asks of the window's pages: the login, the views'
// reads around a cycle, the pending edits before an end, the texts and the printer list.
// ManagerWindow answers it with the real pages; the tests of ManagerApp with a recording
// fake. Called on the GUI thread.

#include <QStringList>
#include <functional>

namespace olm {

class ManagerPages {
public:
    virtual ~ManagerPages() = default;

    // The login at start and at every restore: false stops the start (the program ends) or
    // keeps the window away. True at once when the settings switch it off.
    virtual bool passLogin() = 0;
    // The job views for today, the charts and the master data, read for the first time or
    // again after the database came back.
    virtual void openViews() = 0;
    // A cycle starts: the view of the day is read again, its count stays as it is.
    virtual void refreshViewOfDay() = 0;
    // The view of the day's own refresh, off while a cycle runs.
    virtual void setRefreshEnabled(bool on) = 0;
    // After an import: the view of the day read again and its rows' count put in the status
    // bar once it is read.
    virtual void countViewOfDay() = 0;
    // After a cycle that imported: the users it may have registered.
    virtual void refreshUsers() = 0;
    // After a cycle that registered printers.
    virtual void refreshPrinters() = 0;
    // Before an end the user asked for, an edit that waits in a grid is written: false when
    // it could not be and the user keeps it, and the program does not end.
    virtual bool postPendingEdits() = 0;
    // The window's texts from its language file.
    virtual void translateWindow() = 0;
    // Developer mode as it stands (its label follows it at the first showing).
    virtual bool developerMode() = 0;
    // How to ask the spooler's queues. The answer runs off the GUI thread, as the spooler may
    // be slow, and may outlive the pages: it must not reach them.
    virtual std::function<QStringList()> printerLister() = 0;
};

} // namespace olm
