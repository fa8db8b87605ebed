#pragma once

// The way into the main window when the settings switch the login on: at start and at
// every restore from the tray (or by a second start). At most one login dialog exists; a
// restore while it is open brings that one to the front. The wrong-attempt count lives here,
// for the whole run.
//
// GUI thread only.

#include "frmlogin.h"
#include "link_label.h"
#include "login_throttle.h"

#include <QPointer>
#include <QString>
#include <memory>

namespace olm {

class Dialogs;

class LoginGate {
public:
    // clock: the real timer when null.
    LoginGate(QString connectionName, Dialogs& dialogs, std::unique_ptr<LoginClock> clock = {}, UrlOpener opener = {});
    ~LoginGate();
    LoginGate(const LoginGate&) = delete;
    LoginGate& operator=(const LoginGate&) = delete;

    // Whether the settings row asks for the login. A row that cannot be read asks for it:
    // the dialog then refuses with the reason.
    bool required() const;

    // True when the way is open: no login asked for, or a right name and password. False
    // when the dialog was closed ("Fechar", Esc, the window manager), or when one is open
    // already (brought to the front; its own answer decides).
    bool pass();

    // The open dialog, or null.
    TfrmLogin* dialog() const { return m_open; }
    LoginThrottle& throttle() { return m_throttle; }

private:
    QString m_connectionName;
    Dialogs& m_dialogs;
    std::unique_ptr<LoginClock> m_clock;
    UrlOpener m_opener;
    LoginThrottle m_throttle;
    QPointer<TfrmLogin> m_open;
};

} // namespace olm
