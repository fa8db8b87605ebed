#pragma once

// A real SMTP server for the tests: python3-aiosmtpd on loopback with STARTTLS and AUTH LOGIN
// and PLAIN, its certificates from a test CA made here with openssl. Started by a test, stopped by its
// process id when the peer goes out of scope. A server that cannot start throws: a missing
// peer fails the test.

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace olm::test {

struct TestCertificates {
    QString caPem; // the test CA the client is told to trust
    QString goodCert, goodKey; // localhost and 127.0.0.1, signed by the test CA
    QString misnamedCert, misnamedKey; // signed by the test CA for another name
    QString untrustedCert, untrustedKey; // localhost, signed by a CA nobody trusts
};

// Made once per test program in a temporary folder.
const TestCertificates& testCertificates();

class SmtpPeer {
public:
    enum class Mode {
        Normal, // STARTTLS offered; STARTTLS and a login required before mail
        NoStartTls, // no TLS at all; AUTH offered in clear
        Silent,
        Drop,
        Slow,
        RefuseRecipients,
        ImplicitTls,
        PlainOnly, // as Normal, AUTH PLAIN the only mechanism
        LoginOnly, // as Normal, AUTH LOGIN the only mechanism
        UnknownAuth, // as Normal, AUTH offers only a mechanism no client knows
    };
    struct Options {
        Mode mode = Mode::Normal;
        QString cert; // empty: the good certificate
        QString key;
        QString user = QStringLiteral("olm-user");
        QString password = QStringLiteral("S3nha-de-teste");
        int port = 0; // 0: any free one
        // Mail without a login (and, in Normal, without STARTTLS) is taken too.
        bool open = false;
    };

    explicit SmtpPeer(Options options);
    SmtpPeer();
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    int port() const { return m_port; }
    // Empty when the server listens; else why it could not take the port asked for.
    QString portRefused() const { return m_portRefused; }
    const Options& options() const { return m_options; }
    // Messages the server accepted, 1-based: the bytes received, and what it saw and parsed.
    int messageCount() const;
    QByteArray receivedBytes(int n = 1) const;
    QJsonObject receivedInfo(int n = 1) const;
    // Each AUTH command the server saw, accepted or not, in order: "tls" or "clear".
    QStringList authAttempts() const;
    // The mechanism each of them named ("LOGIN", "PLAIN"), in the same order.
    QStringList authMechanisms() const;
    // What the server printed (errors of its own).
    QByteArray serverOutput();

private:
    Options m_options;
    QTemporaryDir m_out;
    QProcess m_process;
    int m_port = 0;
    QString m_portRefused;
};

// A loopback port on which nothing listens.
int unusedPort();

} // namespace olm::test
