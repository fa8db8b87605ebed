#include "sql_script.h"

#include "db_error.h"

#include <QSqlQuery>

namespace olm {

QStringList splitSqlScript(const QString& script)
{
    QStringList statements;
    QString current;
    bool inString = false;
    bool inComment = false;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script[i];
        if (inComment) {
            if (c == u'\n') {
                inComment = false;
                current += c;
            }
            continue;
        }
        if (inString) {
            current += c;
            // A doubled quote inside a string is a quote, and the string goes on.
            if (c == u'\'')
                inString = false;
            continue;
        }
        if (c == u'-' && i + 1 < script.size() && script[i + 1] == u'-') {
            inComment = true;
            continue;
        }
        if (c == u'\'') {
            inString = true;
            current += c;
            continue;
        }
        if (c == u';') {
            if (!current.trimmed().isEmpty())
                statements << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

void runSqlScript(QSqlDatabase& db, const QString& script)
{
    const QStringList statements = splitSqlScript(script);
    if (!db.transaction())
        throw DbError(QStringLiteral("Não foi possível iniciar a transação"), db.lastError());
    for (qsizetype i = 0; i < statements.size(); ++i) {
        QSqlQuery query(db);
        if (!query.exec(statements[i])) {
            const QSqlError error = query.lastError();
            query.finish();
            db.rollback();
            throw DbError(
                QStringLiteral("Comando %1 do script (%2)").arg(i + 1).arg(statements[i].left(60).simplified()), error);
        }
    }
    if (!db.commit())
        throw DbError(QStringLiteral("Não foi possível gravar o script"), db.lastError());
}

} // namespace olm
