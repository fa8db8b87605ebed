#include "olm_mail.h"

#include "db_error.h"
#include "mail_message.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QUuid>
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <thread>

Q_LOGGING_CATEGORY(lcMail, "olm.mail")

namespace olm {

namespace {

const QString failurePrefix = QStringLiteral("Erro na conexão e/ou autenticação: ");

// A send that could not happen or did not complete: its plain cause.
struct Failure {
    QString cause;
};

QStringList trimmedLines(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// What the conversation needs, copied so that the worker thread shares nothing.
struct Transfer {
    QByteArray url;
    QByteArray ehloName;
    QByteArray mailFrom;
    QList<QByteArray> recipients;
    QByteArray user;
    QByteArray password;
    bool authenticate = false;
    bool tlsAsked = false; // a TLS box is checked
    long useSsl = CURLUSESSL_TRY;
    QByteArray caFile;
    long connectTimeout = 30;
    long idleTimeout = 60;
    QByteArray payload;
    qsizetype sent = 0;

    CURLcode code = CURLE_OK;
    QByteArray curlMessage;
    long verifyResult = 0;
    long lastReply = 0;
};

size_t readPayload(char* buffer, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t room = size * count;
    const size_t left = static_cast<size_t>(t->payload.size() - t->sent);
    const size_t n = std::min(room, left);
    memcpy(buffer, t->payload.constData() + t->sent, n);
    t->sent += static_cast<qsizetype>(n);
    return n;
}

// Adds the configured CA file's certificates to the store that already holds the system's
// roots, so a private CA is trusted as well and nothing else changes.
CURLcode addTrustedCa(CURL*, void* sslContext, void* user)
{
    const auto* t = static_cast<const Transfer*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    BIO* bio = BIO_new_file(t->caFile.constData(), "r");
    if (!bio)
        return CURLE_SSL_CACERT_BADFILE;
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, cert) == 1)
            ++added;
        X509_free(cert);
    }
    BIO_free(bio);
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

void runTransfer(Transfer& t)
{
    CURL* curl = curl_easy_init();
    if (!curl) {
        t.code = CURLE_FAILED_INIT;
        return;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* rcpt = nullptr;
    for (const QByteArray& r : t.recipients)
        rcpt = curl_slist_append(rcpt, r.constData());

    curl_easy_setopt(curl, CURLOPT_URL, t.url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, t.connectTimeout);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, t.idleTimeout);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, t.idleTimeout);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t.caFile.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, addTrustedCa);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &t);
    }
    curl_easy_setopt(curl, CURLOPT_USE_SSL, t.useSsl);
    if (t.authenticate) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, t.user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, t.password.constData());
        // The two mechanisms that take a user name and password as they are, and whichever
        // of them the server offers. The others either need more than a password (GSSAPI,
        // which curl would prefer for a login with a domain) or fail on servers that keep
        // only password hashes; inside TLS they protect nothing more.
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, t.mailFrom.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &t);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t.payload.size()));

    t.code = curl_easy_perform(curl);
    t.curlMessage = errorBuffer;
    curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &t.verifyResult);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.lastReply);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
}

// Runs the conversation on a thread of its own. A caller on the thread of a Qt event loop
// keeps painting meanwhile; user input waits, so nothing starts a second send.
void runOffThread(Transfer& t)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        std::thread worker([&t] { runTransfer(t); });
        worker.join();
        return;
    }
    QEventLoop loop;
    std::thread worker([&t, &loop] {
        runTransfer(t);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

// The plain cause of a failed conversation, in the user's terms. The server's own words
// are added where they say more (a refused recipient), never anything the sender sent.
QString causeOf(const Transfer& t, const QString& host, int port)
{
    const QString server = QStringLiteral("%1:%2").arg(host).arg(port);
    const QString detail = QString::fromUtf8(t.curlMessage).trimmed();
    switch (t.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("o servidor %1 não foi encontrado").arg(host);
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("não foi possível conectar ao servidor %1").arg(server);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("o servidor %1 deixou de responder").arg(server);
    case CURLE_PEER_FAILED_VERIFICATION:
        // curl checks the name itself after OpenSSL accepted the chain, and says so.
        if (detail.contains(QLatin1String("name"), Qt::CaseInsensitive))
            return QStringLiteral("o certificado do servidor não pertence a %1").arg(host);
        if (t.verifyResult != X509_V_OK)
            return QStringLiteral("o certificado do servidor %1 não é confiável (%2)")
                .arg(server, QString::fromLatin1(X509_verify_cert_error_string(t.verifyResult)));
        return QStringLiteral("o certificado do servidor não pertence a %1").arg(host);
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("o arquivo de certificados confiáveis não pôde ser lido");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("a negociação TLS com %1 falhou").arg(server);
    case CURLE_USE_SSL_FAILED:
        if (t.tlsAsked)
            return QStringLiteral("o servidor %1 não oferece STARTTLS; a mensagem não foi enviada sem criptografia")
                .arg(server);
        // Only the login demanded TLS here: the administrator has to know which setting.
        return QStringLiteral("o servidor %1 não oferece STARTTLS, e com \"Exige Autenticação\" marcado a senha "
                              "só é enviada por uma conexão criptografada; a mensagem não foi enviada (sem \"Exige "
                              "Autenticação\" ela segue sem login e sem criptografia)")
            .arg(server);
    case CURLE_LOGIN_DENIED:
        // curl reports a login it never attempted the same way as one the server turned
        // down; the last reply tells them apart.
        if (t.lastReply == 535)
            return QStringLiteral("o servidor recusou o usuário ou a senha");
        if (t.lastReply >= 400)
            return QStringLiteral("o servidor %1 não aceitou a autenticação (resposta %2)")
                .arg(server)
                .arg(t.lastReply);
        return QStringLiteral("o servidor %1 não oferece autenticação por AUTH PLAIN nem AUTH LOGIN; a senha não foi "
                              "enviada e a mensagem também não")
            .arg(server);
    default:
        break;
    }
    if (detail.contains(QLatin1String("MAIL failed")) && t.lastReply == 530) {
        if (t.authenticate)
            return QStringLiteral(
                "o servidor %1 exige login, mas não oferece autenticação nesta conexão (resposta 530)")
                .arg(server);
        return QStringLiteral("o servidor %1 exige login (resposta 530): marque \"Exige Autenticação\"").arg(server);
    }
    if (detail.contains(QLatin1String("RCPT failed")))
        return QStringLiteral("o servidor recusou um destinatário (resposta %1)").arg(t.lastReply);
    if (detail.contains(QLatin1String("MAIL failed")))
        return QStringLiteral("o servidor recusou o remetente (resposta %1)").arg(t.lastReply);
    switch (t.code) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("a conexão com %1 caiu antes de o servidor aceitar a mensagem").arg(server);
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("o servidor %1 não aceitou a mensagem (resposta %2)").arg(server).arg(t.lastReply);
    default:
        return QStringLiteral("falha no envio para %1: %2").arg(server, QString::fromUtf8(curl_easy_strerror(t.code)));
    }
}

void ensureCurl()
{
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ready)
        throw GeneralError(QStringLiteral("A biblioteca de rede não pôde ser iniciada"));
}

} // namespace

TOlmMail::TOlmMail() = default;

QString TOlmMail::defaultGravarLocal()
{
    return QDir::tempPath();
}

void TOlmMail::LimpaDados()
{
    Host.clear();
    LoginUsuario.clear();
    Senha.clear();
    EmailOrigem.clear();
    EmailOrigemNome.clear();
    Assunto.clear();
    EmailDestino.clear();
    ComCopia.clear();
    ComCopiaOculta.clear();
    Anexo.clear();
    Mensagem.clear();
    Porta = 25;
    GravarEmail = false;
    GravarLocal = defaultGravarLocal();
    Autenticar = true;
    HabilitarSSL = false;
    HabilitarTLS = false;
    NoficarMsg = true;
}

void TOlmMail::setTimeouts(int connectSeconds, int idleSeconds)
{
    m_connectTimeout = std::max(1, connectSeconds);
    m_idleTimeout = std::max(1, idleSeconds);
}

void TOlmMail::notify(MailNotice kind, const QString& text) const
{
    if (m_notifier) {
        m_notifier(kind, text);
        return;
    }
    if (kind == MailNotice::Information)
        qCInfo(lcMail).noquote() << text;
    else
        qCWarning(lcMail).noquote() << text;
}

bool TOlmMail::SendMail()
{
    m_lastError.clear();
    const QStringList to = trimmedLines(EmailDestino);
    if (Host.trimmed().isEmpty())
        throw GeneralError(QStringLiteral("O host não foi informado"));
    if (Assunto.isEmpty())
        throw GeneralError(QStringLiteral("O assunto da mensagem não foi informado"));
    if (LoginUsuario.isEmpty())
        throw GeneralError(QStringLiteral("O LoginUsuario não foi informado"));
    if (Porta == 0)
        throw GeneralError(QStringLiteral("A Porta não foi informada"));
    if (Senha.isEmpty())
        throw GeneralError(QStringLiteral("A Senha não foi informada"));
    if (Mensagem.isEmpty())
        throw GeneralError(QStringLiteral("Corpo da Mensagem não foi informado"));
    if (to.isEmpty())
        throw GeneralError(QStringLiteral("O e-mail do Destinatário não foi informado"));
    ensureCurl();

    const QString host = Host.trimmed();
    const QString copyPath = [this] {
        if (!GravarEmail)
            return QString();
        if (!GravarLocal.endsWith(QLatin1Char('/')) && !GravarLocal.endsWith(QLatin1Char('\\')))
            GravarLocal += QLatin1Char('/');
        return GravarLocal + copyFileName();
    }();

    try {
        // Everything that can fail without the server is settled before connecting.
        const QString from = EmailOrigem.trimmed();
        if (from.isEmpty())
            throw Failure { QStringLiteral("O e-mail do Remetente não foi informado") };
        const QStringList cc = trimmedLines(ComCopia);
        const QStringList bcc = trimmedLines(ComCopiaOculta);
        for (const QString& a : QStringList { from } + to + cc + bcc)
            if (!mail::isValidAddress(a))
                throw Failure { QStringLiteral("endereço de e-mail inválido: \"%1\"").arg(a.simplified()) };
        if (Porta < 1 || Porta > 65535)
            throw Failure { QStringLiteral("porta inválida: %1").arg(Porta) };
        if (host.contains(QRegularExpression(QStringLiteral("[\\s/@?#\\[\\]]"))))
            throw Failure { QStringLiteral("nome de servidor inválido: \"%1\"").arg(host.simplified()) };

        mail::Message message;
        message.fromAddress = from;
        message.fromName = EmailOrigemNome.trimmed();
        message.to = to;
        message.cc = cc;
        message.subject = Assunto;
        message.htmlBody = Mensagem.join(QStringLiteral("\r\n"));
        message.mailer = QStringLiteral("OlmMail");
        message.date = QDateTime::currentDateTime();
        const QByteArray unique = QUuid::createUuid().toByteArray(QUuid::Id128);
        message.messageId = unique + "@" + from.section(QLatin1Char('@'), 1).toLatin1();
        message.boundary = "=_OlmMail_" + unique;
        for (const QString& line : Anexo) {
            const QString path = line.trimmed();
            if (path.isEmpty())
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw Failure { QStringLiteral("o anexo %1 não pôde ser lido (%2); nada foi enviado")
                                    .arg(QDir::toNativeSeparators(path), file.errorString()) };
            const QString name = QFileInfo(path).fileName();
            message.attachments.append({ name, mail::contentTypeFor(name), file.readAll() });
            if (file.error() != QFileDevice::NoError)
                throw Failure { QStringLiteral("o anexo %1 não pôde ser lido (%2); nada foi enviado")
                                    .arg(QDir::toNativeSeparators(path), file.errorString()) };
        }

        if (GravarEmail) {
            const QFileInfo folder(GravarLocal);
            if (!folder.isDir())
                throw Failure { QStringLiteral("Diretório para Gravar o e-mail não existe: ") + GravarLocal
                    + QStringLiteral(" . Verifique...") };
            const QFileInfo copy(copyPath);
            if (!folder.isWritable() || (copy.exists() && (!copy.isFile() || !copy.isWritable())))
                throw Failure { QStringLiteral(
                    "Arquivo de E-mail está em uso, feche ele antes de gerar um novo e-mail!") };
        }

        Transfer t;
        // Port 465 is TLS from the first byte; every other port starts plain and upgrades
        // with STARTTLS whenever the server offers it. A TLS box makes TLS a condition of the
        // mail, and so does the login: the password goes only inside TLS. Without either the
        // mail still goes, in clear, to a server that offers no TLS.
        const bool tls = HabilitarSSL || HabilitarTLS;
        const QString scheme = Porta == 465 ? QStringLiteral("smtps") : QStringLiteral("smtp");
        QString hostPart = host;
        if (host.contains(QLatin1Char(':')))
            hostPart = QLatin1Char('[') + host + QLatin1Char(']');
        QString ehlo = QHostInfo::localHostName();
        ehlo.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]")));
        if (ehlo.isEmpty())
            ehlo = QStringLiteral("localhost");
        t.url = QStringLiteral("%1://%2:%3/%4").arg(scheme, hostPart).arg(Porta).arg(ehlo).toUtf8();
        t.mailFrom = "<" + from.toLatin1() + ">";
        for (const QString& a : to + cc + bcc)
            t.recipients << "<" + a.toLatin1() + ">";
        t.authenticate = Autenticar;
        t.user = LoginUsuario.toUtf8();
        t.password = Senha.toUtf8();
        t.tlsAsked = tls;
        t.useSsl = tls || Autenticar ? CURLUSESSL_ALL : CURLUSESSL_TRY;
        t.caFile = QFile::encodeName(CertificadoCA);
        t.connectTimeout = m_connectTimeout;
        t.idleTimeout = m_idleTimeout;
        t.payload = mail::compose(message);

        runOffThread(t);
        t.password.fill('\0');
        if (t.code != CURLE_OK)
            throw Failure { causeOf(t, host, Porta) };

        if (GravarEmail) {
            QSaveFile file(copyPath);
            bool kept = file.open(QIODevice::WriteOnly)
                && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            kept = kept && file.write(t.payload) == t.payload.size();
            kept = kept && file.commit();
            if (!kept) {
                m_lastError = QStringLiteral("a cópia %1 não foi gravada (%2)")
                                  .arg(QDir::toNativeSeparators(copyPath), file.errorString());
                notify(MailNotice::Warning,
                    QStringLiteral("Email enviado para: %1, mas %2").arg(to.join(QStringLiteral(", ")), m_lastError));
                return true;
            }
        }
        if (NoficarMsg)
            notify(MailNotice::Information,
                QStringLiteral("Email enviado com sucesso para: ") + to.join(QStringLiteral(", ")));
        return true;
    } catch (const Failure& f) {
        m_lastError = f.cause;
        notify(MailNotice::Warning, failurePrefix + f.cause);
        return false;
    }
}

} // namespace olm
