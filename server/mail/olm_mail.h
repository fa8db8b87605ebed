#pragma once

// TOlmMail sends one e-mail message over SMTP: fill its properties, call SendMail. The
// checks of the required properties raise GeneralError before any network activity; every
// later failure (connection, TLS, authentication, recipient, transmission, the kept copy) is
// told to the user through the notifier as one warning, and SendMail returns false.
//
// The message is composed once as MIME bytes; exactly those bytes go to the server and, with
// GravarEmail, into GravarLocal/MsgMail.eml. The conversation is upgraded with STARTTLS
// whenever the server offers it, whatever the flags say, and TLS is always verified (chain
// and host name, TLS 1.2 or newer); CertificadoCA adds one trusted PEM file to the system's
// roots and nothing turns verification off. A TLS flag means TLS or no mail, and so does
// Autenticar: the password goes over TLS or not at all, so a server that does not offer
// STARTTLS is refused before any login. Only without both does a mail go out in clear, to a
// server that offers no TLS. Port 465 speaks TLS from the start. The login uses AUTH PLAIN
// or AUTH LOGIN, whichever the server offers; "the server refused the user or password" is
// said only when the server answered a login with 535.
//
// Threads: SendMail is called from one thread at a time (the GUI thread in the window). The
// SMTP conversation runs on a worker thread of its own; meanwhile the calling thread, when it
// runs a Qt event loop, keeps painting (user input is held back until the send is over), so
// a modal window stays drawn and SendMail still returns only when the conversation is over.
// The notifier is called on the calling thread.
//
// The password (Senha) never leaves this class except towards the server: it is in no
// notice, log line, URL, trace or kept copy.

#include <QString>
#include <QStringList>
#include <functional>

namespace olm {

enum class MailNotice {
    Information, // the mail went out ("Email enviado com sucesso para: ...")
    Warning, // a failure after the checks ("Erro na conexão e/ou autenticação: ...")
};

class TOlmMail {
public:
    using Notifier = std::function<void(MailNotice kind, const QString& text)>;

    TOlmMail();

    // The settings the caller fills; LimpaDados returns them to these defaults.
    QString Host;
    QString LoginUsuario;
    int Porta = 25;
    QString Senha;
    QString EmailOrigem;
    QString EmailOrigemNome; // empty: the sender address is its own name
    QStringList EmailDestino; // To, one address per line
    QStringList ComCopia; // Cc
    QStringList ComCopiaOculta; // Bcc: in the envelope only, never in a header
    QString Assunto;
    QStringList Anexo; // full paths of the files to attach
    QStringList Mensagem; // body lines (HTML), joined with CR LF
    bool GravarEmail = false;
    QString GravarLocal = defaultGravarLocal(); // ends with the separator after a kept copy
    bool Autenticar = true;
    bool HabilitarSSL = false;
    bool HabilitarTLS = false;
    bool NoficarMsg = true;

    // A PEM file of extra trusted certificates (a private CA), empty for the system's roots
    // only. It comes from the installation's config.ini (key caFileConfigKey()), so LimpaDados
    // keeps it.
    QString CertificadoCA;

    // Empties the texts and lists and sets the defaults above (CertificadoCA and the notifier
    // stay).
    void LimpaDados();

    // Checks, composes, sends and, with GravarEmail, keeps the copy. Raises GeneralError with
    // the check's text when a required property is missing; otherwise returns whether the
    // server accepted the message. A failure has been told through the notifier as a warning
    // and is in lastError() (without the warning's prefix). A copy that failed after the
    // server accepted the message gives true and a warning saying so.
    bool SendMail();

    // The cause of the last failure of SendMail, empty after a clean send.
    QString lastError() const { return m_lastError; }

    // Where the notices go; without one they are logged (category "olm.mail").
    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }

    // Seconds allowed to establish the connection (TLS included) and seconds without any
    // progress before the conversation is given up; 30 and 60 unless set.
    void setTimeouts(int connectSeconds, int idleSeconds);

    // The folder for the kept copy when nothing else is set: the system's temporary folder.
    static QString defaultGravarLocal();
    // The file name of the kept copy inside GravarLocal.
    static QString copyFileName() { return QStringLiteral("MsgMail.eml"); }
    // config.ini ("App") key naming the extra CA file.
    static QString caFileConfigKey() { return QStringLiteral("SMTP_CAFile"); }

private:
    void notify(MailNotice kind, const QString& text) const;

    Notifier m_notifier;
    QString m_lastError;
    int m_connectTimeout = 30;
    int m_idleTimeout = 60;
};

} // namespace olm
