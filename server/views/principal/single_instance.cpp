#include "single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

namespace olm {

namespace {
constexpr int kTimeoutMs = 1000;
const QByteArray kRestore = "restore\n";
} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , m_name(name.isEmpty() ? defaultName() : std::move(name))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
    // The desktop session: logind's id where there is one, else the display it shows on.
    QByteArray session = qgetenv("XDG_SESSION_ID");
    if (session.isEmpty())
        session = qgetenv("WAYLAND_DISPLAY") + '|' + qgetenv("DISPLAY");
    const QByteArray user = QByteArray::number(static_cast<qulonglong>(::getuid()));
    const auto hash = QCryptographicHash::hash(user + '|' + session, QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("OlmPrintServer-") + QString::fromLatin1(hash);
}

bool SingleInstance::askRunningOne()
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    socket.write(kRestore);
    socket.waitForBytesWritten(kTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::claim()
{
    if (askRunningOne())
        return false;
    m_server = new QLocalServer(this);
    // Only this user may reach it.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // A socket nobody answers on is what a crashed run leaves behind; one that another
        // start created a moment ago answers.
        if (askRunningOne()) {
            delete m_server;
            m_server = nullptr;
            return false;
        }
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name)) {
            // Nothing to coordinate with: run rather than refuse to start.
            qWarning(
                "single instance: cannot listen on %s: %s", qPrintable(m_name), qPrintable(m_server->errorString()));
            return true;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().contains("restore"))
                    emit restoreRequested();
            });
        }
    });
    return true;
}

} // namespace olm
