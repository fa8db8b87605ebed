#include "mail_account.h"

namespace olm {

void applyMailAccount(TOlmMail& mail, const SettingsRow& row)
{
    const QString yes = QStringLiteral("S");
    mail.Host = row.SMTP_Host.trimmed();
    mail.EmailOrigem = row.Usuario_Email.trimmed();
    mail.LoginUsuario = row.SMTP_Login.trimmed();
    mail.Porta = row.SMTP_Porta;
    mail.Senha = row.SMTP_Senha;
    mail.Autenticar = row.SMTP_Autenticar == yes;
    mail.HabilitarTLS = row.SMTP_HabilitarTLS == yes;
    mail.HabilitarSSL = row.SMTP_HabilitarSSL == yes;
}

} // namespace olm
