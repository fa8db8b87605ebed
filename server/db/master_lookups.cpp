#include "master_lookups.h"

#include "db_error.h"

#include <QSqlError>
#include <QSqlQuery>

namespace olm {

QStringList userIds(const QSqlDatabase& db)
{
    const QString sql = QStringLiteral("SELECT Usuario_id FROM Usuario ORDER BY Usuario_id");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw DbError(sql, q.lastError());
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

} // namespace olm
