#include "db_error.h"

namespace olm {

namespace {

QString joinedText(const QString& context, const QSqlError& error)
{
    QString engineText = error.text().trimmed();
    if (engineText.isEmpty())
        return context;
    if (context.isEmpty())
        return engineText;
    return context + QStringLiteral(": ") + engineText;
}

} // namespace

DbError::DbError(const QString& context, const QSqlError& error)
    : std::runtime_error(joinedText(context, error).toStdString())
    , m_text(joinedText(context, error))
    , m_sqlError(error)
{
}

DbError::DbError(const QString& context, const QSqlQuery& failedQuery)
    : DbError(context, failedQuery.lastError())
{
    m_statement = failedQuery.lastQuery();
}

DbError::DbError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_text(message)
{
}

} // namespace olm
