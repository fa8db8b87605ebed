#include "settings_row.h"

#include "db_error.h"

#include <QSqlQuery>
#include <QVariant>

namespace olm {

namespace {

QSqlQuery prepared(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw DbError(QStringLiteral("Configuracao"), q);
    return q;
}

void run(QSqlQuery& q)
{
    if (!q.exec())
        throw DbError(QStringLiteral("Configuracao"), q);
}

} // namespace

SettingsRow readSettingsRow(const QSqlDatabase& db)
{
    QSqlQuery q = prepared(db,
        QStringLiteral("select Usuario_Login, Usuario_Senha, Ativar_Login, Usuario_Email, SMTP_Host, SMTP_Login, "
                       "SMTP_Senha, SMTP_Porta, SMTP_Autenticar, SMTP_HabilitarTLS, SMTP_HabilitarSSL, "
                       "Versao_Sistema from Configuracao"));
    run(q);
    SettingsRow row;
    if (!q.next())
        return row;
    int i = 0;
    row.Usuario_Login = q.value(i++).toString();
    row.Usuario_Senha = q.value(i++).toString();
    row.Ativar_Login = q.value(i++).toString();
    row.Usuario_Email = q.value(i++).toString();
    row.SMTP_Host = q.value(i++).toString();
    row.SMTP_Login = q.value(i++).toString();
    row.SMTP_Senha = q.value(i++).toString();
    row.SMTP_Porta = q.value(i++).toInt();
    row.SMTP_Autenticar = q.value(i++).toString();
    row.SMTP_HabilitarTLS = q.value(i++).toString();
    row.SMTP_HabilitarSSL = q.value(i++).toString();
    row.Versao_Sistema = q.value(i++).toString();
    return row;
}

void writeSettingsRow(const QSqlDatabase& db, const SettingsRow& row)
{
    QSqlQuery q = prepared(db,
        QStringLiteral("update Configuracao set Usuario_Login = ?, Ativar_Login = ?, Usuario_Email = ?, "
                       "SMTP_Host = ?, SMTP_Login = ?, SMTP_Porta = ?, SMTP_Autenticar = ?, "
                       "SMTP_HabilitarTLS = ?, SMTP_HabilitarSSL = ?"));
    q.addBindValue(row.Usuario_Login);
    q.addBindValue(row.Ativar_Login);
    q.addBindValue(row.Usuario_Email);
    q.addBindValue(row.SMTP_Host);
    q.addBindValue(row.SMTP_Login);
    q.addBindValue(row.SMTP_Porta);
    q.addBindValue(row.SMTP_Autenticar);
    q.addBindValue(row.SMTP_HabilitarTLS);
    q.addBindValue(row.SMTP_HabilitarSSL);
    run(q);
    if (q.numRowsAffected() == 0)
        throw DbError(QStringLiteral("Configuracao: a tabela não tem a linha de configuração"));
}

void storeSmtpPassword(const QSqlDatabase& db, const QString& password)
{
    QSqlQuery q = prepared(db, QStringLiteral("update Configuracao set SMTP_Senha = ?"));
    q.addBindValue(password);
    run(q);
}

} // namespace olm
