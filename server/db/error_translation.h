#pragma once

// What the program-wide error dialog shows for an error that no handler caught. Errors of
// the data layer and plain general errors are matched against the texts the database
// engine is known to produce (referential integrity, required fields, duplicate keys,
// locks) and turned into Portuguese sentences; everything else is shown raw under the
// prefix. Pure logic: the caller sorts its exception into an ErrorKind and shows the
// result. A "\r" in a text is a line break of the dialog.

#include <QMetaType>
#include <QSqlError>
#include <QString>
#include <exception>
#include <optional>

namespace olm {

// Sorted by the error's exact kind: a kind derived from DatabaseError or GeneralError
// (a conversion error, say) is Other.
enum class ErrorKind {
    SilentAbort, // a handler that already told the user ends itself; never shown
    DatabaseError, // a failed database operation, raised by the data layer
    GeneralError, // the plain general error
    Other,
};

enum class ErrorDialogKind { Warning, Error };

// One dialog with an OK button.
struct ErrorDialog {
    ErrorDialogKind kind = ErrorDialogKind::Error;
    QString text;

    bool operator==(const ErrorDialog&) const = default;
};

// An error as a value: what a worker thread reports instead of throwing across threads, and
// what the program-wide handler translates. Copyable and safe to pass through a queued
// signal.
struct ErrorReport {
    ErrorKind kind = ErrorKind::Other;
    QString text; // the error's own text
    QSqlError sqlError; // the engine's error, when the data layer raised it
    QString statement; // the statement that failed, when known

    // The report of a caught exception.
    static ErrorReport of(const std::exception& error);
    // The report of the exception being handled; call it inside a catch block only. An
    // exception that is no std::exception is Other with a text saying so.
    static ErrorReport ofCurrentException();
};

// The kind of an exception, by its exact type: DbError is a database error, GeneralError the
// general one, SilentAbort the silent abort; a type derived from any of them is Other.
ErrorKind errorKindOf(const std::exception& error);

// The dialog for a caught exception: its kind and its text, translated.
std::optional<ErrorDialog> translateException(const QString& prefix, const std::exception& error);

// The dialog for a reported error. A database error that carries the engine's own code is
// sorted by that code (engine_errors.h): a duplicate key, a required field, a foreign key or
// a lock gives its sentence, with the name the engine's message gives; any other engine
// error is shown raw under the prefix. Errors without an engine code go through the text
// patterns below.
std::optional<ErrorDialog> translateReport(const QString& prefix, const ErrorReport& report);

// The prefix the program-wide handler passes: "ATENÇÃO " with its trailing blank.
QString errorDialogPrefix();

// The dialog for an error of the given kind and text, or nothing when no dialog is shown
// (a silent abort, or the engine's note that no transaction is in progress).
std::optional<ErrorDialog> translateError(ErrorKind kind, const QString& prefix, const QString& errorText);

// The table or field an engine message names: the text between the first single quote and
// the next one, the rest of the text when no second quote follows, empty without a quote.
QString extractErrorName(const QString& errorText);

} // namespace olm

Q_DECLARE_METATYPE(olm::ErrorReport)
