// The composer's header encoding and address rule: what reaches a header line.

#include "mail_message.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace olm::mail;

namespace {

// Decodes a folded run of "=?UTF-8?B?...?=" words back to text.
QString decodeWords(const QByteArray& encoded)
{
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    QByteArray utf8;
    auto it = word.globalMatch(QString::fromLatin1(encoded));
    while (it.hasNext())
        utf8 += QByteArray::fromBase64(it.next().captured(1).toLatin1());
    return QString::fromUtf8(utf8);
}

TEST(MailHeaders, NonAsciiTextBecomesShortWholeCharacterEncodedWords)
{
    const QString subjects[] = {
        QStringLiteral("Relatório de impressão — março"),
        QString(40, QChar(0x00E7)) + QStringLiteral("ção 🖨 ") + QString(30, QChar(0x20AC)),
    };
    for (const QString& s : subjects) {
        const QByteArray encoded = encodeHeaderText(s);
        for (const QByteArray& line : encoded.split('\n')) {
            EXPECT_LE(line.size(), 77) << line.constData();
            for (char c : line)
                EXPECT_TRUE(c == '\r' || (c >= 0x20 && c < 0x7f));
        }
        // Every word decodes on its own: no character is split between two words.
        static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
        auto it = word.globalMatch(QString::fromLatin1(encoded));
        while (it.hasNext()) {
            const QByteArray bytes = QByteArray::fromBase64(it.next().captured(1).toLatin1());
            EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes);
        }
        EXPECT_EQ(decodeWords(encoded), s);
    }
    EXPECT_EQ(encodeHeaderText(QStringLiteral("Plain subject")), "Plain subject");
}

TEST(MailHeaders, NoLineBreakOfACallerReachesAHeader)
{
    Message m;
    m.fromAddress = QStringLiteral("a@b.example");
    m.fromName = QStringLiteral("Nome\r\nBcc: x@y.example");
    m.to = { QStringLiteral("c@d.example") };
    m.subject = QStringLiteral("Assunto\r\nBcc: intruso@y.example");
    m.mailer = QStringLiteral("OlmMail");
    m.date = QDateTime::currentDateTime();
    m.messageId = "1@b.example";
    m.htmlBody = QStringLiteral("<p>x</p>\r\n.\r\nBcc: y");
    const QByteArray bytes = compose(m);
    const QByteArray headers = bytes.left(bytes.indexOf("\r\n\r\n") + 2);
    for (const QByteArray& line : headers.split('\n'))
        EXPECT_FALSE(line.startsWith("Bcc")) << line.constData();
    EXPECT_FALSE(bytes.contains("\r\n.\r\n")); // the body travels as Base64
}

TEST(MailAddresses, OneBareAddressPerLine)
{
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        { "chefe@escritorio.example", true },
        { "a.b+c@sub.escritorio.example", true },
        { "", false },
        { "semarroba", false },
        { "a@b@c", false },
        { "a b@c.example", false },
        { "a@b.example, c@d.example", false },
        { "Nome <a@b.example>", false },
        { "a@b.example\r\nRCPT TO:<c@d>", false },
        { "a@", false },
        { "@b.example", false },
        { "joão@b.example", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidAddress(QString::fromUtf8(c.address)), c.valid) << c.address;
}

TEST(MailParts, ContentTypeByExtension)
{
    EXPECT_EQ(contentTypeFor(QStringLiteral("Relatorio.pdf")), "application/pdf");
    EXPECT_EQ(contentTypeFor(QStringLiteral("dados.zzqq")), "application/octet-stream");
}

} // namespace
