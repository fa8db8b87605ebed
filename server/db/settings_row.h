#pragma once

// The single row of Configuracao: login, sender address and SMTP account. Read whole and
// written whole; the program version column is read here and never written.

#include <QSqlDatabase>
#include <QString>

namespace olm {

struct SettingsRow {
    QString Usuario_Login;
    QString Usuario_Senha;
    QString Ativar_Login; // "S" / "N"
    QString Usuario_Email;
    QString SMTP_Host;
    QString SMTP_Login;
    QString SMTP_Senha;
    int SMTP_Porta = 0;
    QString SMTP_Autenticar; // "S" / "N"
    QString SMTP_HabilitarTLS;
    QString SMTP_HabilitarSSL;
    QString Versao_Sistema; // read only

    bool operator==(const SettingsRow&) const = default;
};

// The stored row; DbError when it cannot be read, a default row when the table is empty.
SettingsRow readSettingsRow(const QSqlDatabase& db);

// Stores every editable column but the two passwords, which have their own writers. DbError
// (the engine's error, so the error dialog can name the column) when the engine refuses.
void writeSettingsRow(const QSqlDatabase& db, const SettingsRow& row);

// Stores the SMTP account's password as given.
void storeSmtpPassword(const QSqlDatabase& db, const QString& password);

} // namespace olm
