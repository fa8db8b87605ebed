#include "smtp_peer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <stdexcept>

namespace olm::test {

namespace {

void run(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(("openssl " + args.join(' ') + " failed: " + p.readAll()).toStdString());
}

void makeCa(const QString& dir, const QString& name)
{
    run(dir,
        { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
            name + ".key", "-out", name + ".pem", "-days", "3", "-subj", "/CN=" + name, "-addext",
            "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign" });
}

void makeServer(const QString& dir, const QString& name, const QString& ca, const QString& altNames)
{
    QFile ext(dir + "/" + name + ".ext");
    if (!ext.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the extension file");
    ext.write(("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + altNames + "\n").toLatin1());
    ext.close();
    run(dir,
        { "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name + ".key",
            "-out", name + ".csr", "-subj", "/CN=" + name });
    run(dir,
        { "x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key", "-CAcreateserial", "-out",
            name + ".pem", "-days", "2", "-extfile", name + ".ext" });
}

} // namespace

const TestCertificates& testCertificates()
{
    static QTemporaryDir dir;
    static const TestCertificates certs = [] {
        const QString d = dir.path();
        makeCa(d, "olm-test-ca");
        makeCa(d, "olm-unknown-ca");
        makeServer(d, "good", "olm-test-ca", "DNS:localhost,IP:127.0.0.1");
        makeServer(d, "misnamed", "olm-test-ca", "DNS:mail.other.example");
        makeServer(d, "untrusted", "olm-unknown-ca", "DNS:localhost,IP:127.0.0.1");
        TestCertificates c;
        c.caPem = d + "/olm-test-ca.pem";
        c.goodCert = d + "/good.pem";
        c.goodKey = d + "/good.key";
        c.misnamedCert = d + "/misnamed.pem";
        c.misnamedKey = d + "/misnamed.key";
        c.untrustedCert = d + "/untrusted.pem";
        c.untrustedKey = d + "/untrusted.key";
        return c;
    }();
    return certs;
}

SmtpPeer::SmtpPeer()
    : SmtpPeer(Options {})
{
}

SmtpPeer::SmtpPeer(Options options)
    : m_options(std::move(options))
{
    const TestCertificates& certs = testCertificates();
    if (m_options.cert.isEmpty()) {
        m_options.cert = certs.goodCert;
        m_options.key = certs.goodKey;
    }
    static const char* modes[] = { "normal", "nostarttls", "silent", "drop", "slow", "refuse", "implicit", "plainonly",
        "loginonly", "unknownauth" };
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args { QStringLiteral(OLM_SOURCE_DIR "/tests/mail/smtp_server.py"), "--mode",
        modes[int(m_options.mode)], "--cert", m_options.cert, "--key", m_options.key, "--user", m_options.user,
        "--password", m_options.password, "--out", m_out.path(), "--port", QString::number(m_options.port) };
    if (m_options.open)
        args << "--open";
    m_process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process.waitForStarted(10000))
        throw std::runtime_error("python3 did not start: " + m_process.errorString().toStdString());
    QByteArray line;
    while (!line.contains('\n')) {
        if (!m_process.waitForReadyRead(30000))
            throw std::runtime_error(
                "the SMTP server did not start: " + m_process.readAllStandardError().toStdString());
        line += m_process.readAllStandardOutput();
    }
    if (line.startsWith("NOPORT ")) {
        m_portRefused = QString::fromUtf8(line.mid(7).trimmed());
        return;
    }
    if (!line.startsWith("READY "))
        throw std::runtime_error("unexpected output of the SMTP server: " + line.toStdString());
    m_port = line.mid(6).trimmed().toInt();
}

SmtpPeer::~SmtpPeer()
{
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

int SmtpPeer::messageCount() const
{
    return int(QDir(m_out.path()).entryList({ "msg-*.json" }, QDir::Files).size());
}

QByteArray SmtpPeer::receivedBytes(int n) const
{
    QFile f(m_out.path() + QStringLiteral("/msg-%1.eml").arg(n));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject SmtpPeer::receivedInfo(int n) const
{
    QFile f(m_out.path() + QStringLiteral("/msg-%1.json").arg(n));
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

namespace {

// One field of every line of the server's AUTH log.
QStringList authLogField(const QString& folder, int field)
{
    QFile f(folder + QStringLiteral("/auth.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString& line : QString::fromLatin1(f.readAll()).split(u'\n', Qt::SkipEmptyParts))
        out << line.section(u' ', field, field);
    return out;
}

} // namespace

QStringList SmtpPeer::authAttempts() const
{
    return authLogField(m_out.path(), 0);
}

QStringList SmtpPeer::authMechanisms() const
{
    return authLogField(m_out.path(), 1);
}

QByteArray SmtpPeer::serverOutput()
{
    return m_process.readAllStandardOutput() + m_process.readAllStandardError();
}

int unusedPort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free port");
    return s.serverPort();
}

} // namespace olm::test
