#pragma once

// The MIME composer of the mail sender: one message, composed once as the exact bytes that
// go to the server and into the kept copy. CR LF line ends throughout; every header value
// comes out on lines of ASCII, non-ASCII text as RFC 2047 encoded-words, and no CR or LF of
// a caller's text reaches a header.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace olm::mail {

struct Attachment {
    QString fileName; // the name the recipient sees
    QByteArray contentType; // "application/pdf"
    QByteArray data;
};

struct Message {
    QString fromAddress;
    QString fromName; // empty: the address is the name
    QStringList to;
    QStringList cc; // Bcc never appears in the message
    QString subject;
    QString htmlBody;
    QList<Attachment> attachments;
    QString mailer; // X-Mailer
    QDateTime date;
    QByteArray messageId; // without the angle brackets
    QByteArray boundary; // for a message with attachments
};

// The message as bytes: a single text/html part in utf-8 without attachments, otherwise
// multipart/mixed with the text first and one base64 part per attachment.
QByteArray compose(const Message& message);

// A header text as it may stand in a header: plain when printable ASCII, else encoded-words
// of at most 75 characters each (whole UTF-8 characters per word), folded. CR and LF become
// blanks first.
QByteArray encodeHeaderText(const QString& text);

// One bare address (local@domain, no display name, no blanks, quotes, brackets, commas or
// control characters).
bool isValidAddress(const QString& address);

// The content type the file name's extension gives ("application/pdf" for a PDF);
// "application/octet-stream" when unknown.
QByteArray contentTypeFor(const QString& fileName);

} // namespace olm::mail
