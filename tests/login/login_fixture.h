#pragma once

// What the login tests share: a seeded database of either engine whose settings row they
// shape, and the message files of the source tree as the installation's.

#include "engines.h"
#include "language_context.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <stdexcept>

namespace olm::test {

inline void useSourceLanguageFiles(const QString& language = QStringLiteral("pt_BR"))
{
    i18n::setAppFolder(QStringLiteral(OLM_SOURCE_DIR "/data/"));
    i18n::setLanguage(language);
}

// The settings row as an earlier version or the settings dialog left it.
inline void setLoginRow(TestDatabase& database, const QString& login, const QString& clear, const QString& hash,
    const QString& enabled = QStringLiteral("S"))
{
    database.exec(QStringLiteral("update Configuracao set Usuario_Login = ?, Usuario_Senha = ?, Usuario_SenhaHash = ?, "
                                 "Ativar_Login = ?"),
        { login, clear, hash.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(hash), enabled });
}

// A statement the engine cannot prepare (PostgreSQL takes no DDL as a prepared statement).
inline void execDirect(TestDatabase& database, const QString& sql)
{
    QSqlQuery q(database.db());
    if (!q.exec(sql))
        throw std::runtime_error((sql + QStringLiteral(": ") + q.lastError().text()).toStdString());
}

} // namespace olm::test
