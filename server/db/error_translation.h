#pragma once

// What the program-wide error dialog shows for an error that no handler caught. Errors of
// the data layer and plain general errors are matched against the texts the database
// engine is known to produce (referential integrity, required fields, duplicate keys,
// locks) and turned into Portuguese sentences; everything else is shown raw under the
// prefix. Pure logic: the caller sorts its exception into an ErrorKind and shows the
// result. A "\r" in a text is a line break of the dialog.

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

// The kind of an exception, by its exact type: DbError is a database error, GeneralError the
// general one, SilentAbort the silent abort; a type derived from any of them is Other.
ErrorKind errorKindOf(const std::exception& error);

// The dialog for a caught exception: its kind and its text, translated.
std::optional<ErrorDialog> translateException(const QString& prefix, const std::exception& error);

// The prefix the program-wide handler passes: "ATENÇÃO " with its trailing blank.
QString errorDialogPrefix();

// The dialog for an error of the given kind and text, or nothing when no dialog is shown
// (a silent abort, or the engine's note that no transaction is in progress).
std::optional<ErrorDialog> translateError(ErrorKind kind, const QString& prefix, const QString& errorText);

// The table or field an engine message names: the text between the first single quote and
// the next one, the rest of the text when no second quote follows, empty without a quote.
QString extractErrorName(const QString& errorText);

} // namespace olm
