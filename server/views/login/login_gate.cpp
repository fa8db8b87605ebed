#include "login_gate.h"

#include "frmlogin.h"
#include "login_password.h"

#include <QSqlDatabase>

namespace olm {

LoginGate::LoginGate(QString connectionName, Dialogs& dialogs, std::unique_ptr<LoginClock> clock, UrlOpener opener)
    : m_connectionName(std::move(connectionName))
    , m_dialogs(dialogs)
    , m_clock(clock ? std::move(clock) : std::make_unique<TimerLoginClock>())
    , m_opener(std::move(opener))
{
}

LoginGate::~LoginGate() = default;

bool LoginGate::required() const
{
    try {
        return readLoginRow(QSqlDatabase::database(m_connectionName, false)).enabled;
    } catch (const std::exception&) {
        return true;
    }
}

bool LoginGate::pass()
{
    if (m_open) {
        m_open->raise();
        m_open->activateWindow();
        return false;
    }
    if (!required())
        return true;
    TfrmLogin dialog(m_connectionName, m_dialogs, m_throttle, *m_clock, m_opener);
    m_open = &dialog;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    m_open = nullptr;
    return accepted;
}

} // namespace olm
