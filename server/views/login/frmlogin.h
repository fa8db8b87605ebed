#pragma once

// "Login - OlmPrintServer": asks the program's login name and password. OK checks them
// against the settings row as it stands in the database at that moment; a right pair
// accepts the dialog, a wrong one says so and leaves the typed texts. From the fourth wrong
// attempt on every check first waits (LoginThrottle) with OK disabled. "Fechar", Esc and a
// close by the window manager all reject the dialog: what rejection means (the end at
// start, the tray afterwards) is the caller's.
//
// GUI thread only. Modal; the caller owns it.

#include "link_label.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmLogin;
}

namespace olm {

class Dialogs;
class LoginClock;
class LoginThrottle;

class TfrmLogin : public QDialog {
    Q_OBJECT

public:
    // connectionName: the Qt connection the check reads the settings row through.
    TfrmLogin(QString connectionName, Dialogs& dialogs, LoginThrottle& throttle, LoginClock& clock,
        UrlOpener opener = {}, QWidget* parent = nullptr);
    ~TfrmLogin() override;

    // OK: waits when the throttle says so, then checks.
    void btnOkClick();
    // A check is waiting for its delay to pass.
    bool waiting() const { return m_waiting; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void check();
    void refuse(const QString& text);

    std::unique_ptr<Ui::TfrmLogin> m_ui;
    QString m_connectionName;
    Dialogs& m_dialogs;
    LoginThrottle& m_throttle;
    LoginClock& m_clock;
    bool m_waiting = false;
};

} // namespace olm
