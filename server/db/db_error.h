#pragma once

// The error the data layer raises for a failed database operation (a connection that does
// not open, a statement the engine refuses, a query outside the catalogue). It reaches the
// program-wide error dialog, which sorts it as a database error and matches its text against
// the engine messages it knows.

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <stdexcept>

namespace olm {

class DbError : public std::runtime_error {
public:
    // context says what was being done ("SQL_Controle", "Conexão com o banco de dados ...");
    // the engine's own text follows it.
    DbError(const QString& context, const QSqlError& error);
    // The failed query's error together with its statement: some engine errors mean one
    // thing for a DELETE and another for an INSERT (a foreign key on SQLite), and the error
    // dialog tells them apart by the statement.
    DbError(const QString& context, const QSqlQuery& failedQuery);
    explicit DbError(const QString& message);

    // The whole text, as the error dialog shows it.
    QString text() const { return m_text; }
    // The engine's error, invalid when the error did not come from the engine.
    const QSqlError& sqlError() const { return m_sqlError; }
    // The statement that failed; empty when not known.
    QString statement() const { return m_statement; }

private:
    QString m_text;
    QSqlError m_sqlError;
    QString m_statement;
};

// The plain general error: a failure the program reports with a text of its own.
class GeneralError : public std::runtime_error {
public:
    explicit GeneralError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
};

// The silent abort: a handler that has told the user already ends itself with it, and the
// program-wide error dialog shows nothing.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

} // namespace olm
