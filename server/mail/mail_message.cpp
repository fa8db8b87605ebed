#include "mail_message.h"

#include <QMimeDatabase>
#include <QRegularExpression>

namespace olm::mail {

namespace {

const QByteArray crlf = QByteArrayLiteral("\r\n");

QString withoutLineBreaks(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool isPrintableAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// Base64 in lines of 76 characters, each ended by CR LF.
QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + crlf;
    return out;
}

// A display name: an atom-safe name as it is, other ASCII quoted, the rest encoded.
QByteArray displayName(const QString& name)
{
    const QString clean = withoutLineBreaks(name);
    if (!isPrintableAscii(clean))
        return encodeHeaderText(clean);
    static const QRegularExpression atoms(QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~ .-]*$"));
    if (atoms.match(clean).hasMatch())
        return clean.toLatin1();
    QString quoted = clean;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return '"' + quoted.toLatin1() + '"';
}

QByteArray addressList(const QStringList& addresses)
{
    QByteArray out;
    for (const QString& a : addresses) {
        if (!out.isEmpty())
            out += ",\r\n ";
        out += withoutLineBreaks(a).toLatin1();
    }
    return out;
}

QByteArray header(const char* name, const QByteArray& value)
{
    return QByteArray(name) + ": " + value + crlf;
}

QByteArray quotedFileName(const QString& fileName)
{
    const QString clean = withoutLineBreaks(fileName);
    if (isPrintableAscii(clean) && !clean.contains(QLatin1Char('"')) && !clean.contains(QLatin1Char('\\')))
        return '"' + clean.toLatin1() + '"';
    return '"' + encodeHeaderText(clean).replace("\r\n ", " ") + '"';
}

} // namespace

QByteArray encodeHeaderText(const QString& text)
{
    const QString clean = withoutLineBreaks(text);
    if (isPrintableAscii(clean))
        return clean.toLatin1();
    // "=?UTF-8?B?" + "?=" take 12 of the 75 characters: 63 base64 characters carry 45 bytes.
    constexpr int maxBytes = 45;
    QByteArray out;
    QByteArray chunk;
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < clean.size(); ++i) {
        QString one(clean.at(i));
        if (clean.at(i).isHighSurrogate() && i + 1 < clean.size())
            one += clean.at(++i);
        const QByteArray bytes = one.toUtf8();
        if (chunk.size() + bytes.size() > maxBytes)
            flush();
        chunk += bytes;
    }
    flush();
    return out;
}

bool isValidAddress(const QString& address)
{
    static const QRegularExpression re(
        QStringLiteral("^[^\\s@<>(),;:\"\\[\\]\\\\]+@[^\\s@<>(),;:\"\\[\\]\\\\.][^\\s@<>(),;:\"\\[\\]\\\\]*$"));
    if (!isPrintableAscii(address))
        return false;
    return re.match(address).hasMatch() && !address.endsWith(QLatin1Char('.'));
}

QByteArray contentTypeFor(const QString& fileName)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QByteArrayLiteral("application/octet-stream");
    return type.name().toLatin1();
}

QByteArray compose(const Message& m)
{
    QByteArray out;
    const QString name = m.fromName.isEmpty() ? m.fromAddress : m.fromName;
    const QByteArray from = withoutLineBreaks(m.fromAddress).toLatin1();
    out += header("Date", m.date.toString(Qt::RFC2822Date).toLatin1());
    out += header("From", displayName(name) + " <" + from + ">");
    out += header("Reply-To", from);
    out += header("To", addressList(m.to));
    if (!m.cc.isEmpty())
        out += header("Cc", addressList(m.cc));
    out += header("Subject", encodeHeaderText(m.subject));
    out += header("Message-ID", "<" + m.messageId + ">");
    out += header("X-Mailer", encodeHeaderText(m.mailer));
    out += header("MIME-Version", "1.0");

    const QByteArray textPart = header("Content-Type", "text/html; charset=utf-8")
        + header("Content-Transfer-Encoding", "base64") + crlf + base64Lines(m.htmlBody.toUtf8());
    if (m.attachments.isEmpty()) {
        out += textPart;
        return out;
    }
    out += header("Content-Type", "multipart/mixed; boundary=\"" + m.boundary + "\"");
    out += crlf + "This is a multi-part message in MIME format." + crlf;
    out += crlf + "--" + m.boundary + crlf + textPart;
    for (const Attachment& a : m.attachments) {
        const QByteArray fileName = quotedFileName(a.fileName);
        out += crlf + "--" + m.boundary + crlf;
        out += header("Content-Type", a.contentType + "; name=" + fileName);
        out += header("Content-Transfer-Encoding", "base64");
        out += header("Content-Disposition", "attachment; filename=" + fileName);
        out += crlf + base64Lines(a.data);
    }
    out += crlf + "--" + m.boundary + "--" + crlf;
    return out;
}

} // namespace olm::mail
