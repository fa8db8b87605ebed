#include "single_instance.h"

#include "local_endpoint.h"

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
    socket.connectToServer(m_endpoint);
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    // Only a window of this same user is one to give way to.
    if (!localPeerIsThisUser(socket.socketDescriptor(), LocalPeerSide::Server)) {
        qWarning("single instance: %s is held by another user; ignored", qPrintable(m_endpoint));
        socket.abort();
        return false;
    }
    socket.write(kRestore);
    socket.waitForBytesWritten(kTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::claim()
{
    std::string error;
    m_endpoint = QString::fromStdString(privateEndpointPath(m_name.toStdString(), error));
    if (m_endpoint.isEmpty()) {
        // Nothing safe to coordinate with: run rather than refuse to start.
        qWarning("single instance: no private folder for %s: %s", qPrintable(m_name), error.c_str());
        return true;
    }
    if (askRunningOne())
        return false;
    m_server = new QLocalServer(this);
    // Only this user may reach it.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_endpoint)) {
        // A socket nobody answers on is what a crashed run leaves behind; one that another
        // start created a moment ago answers.
        if (askRunningOne()) {
            delete m_server;
            m_server = nullptr;
            return false;
        }
        // The folder is this user's own: what is there was left by this user.
        QLocalServer::removeServer(m_endpoint);
        if (!m_server->listen(m_endpoint)) {
            // Nothing to coordinate with: run rather than refuse to start.
            qWarning("single instance: cannot listen on %s: %s", qPrintable(m_endpoint),
                qPrintable(m_server->errorString()));
            return true;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket* peer = m_server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        // The folder keeps others out; a connection that got in all the same (root, or a
        // second name for the socket) is not this user's window asking.
        if (!localPeerIsThisUser(peer->socketDescriptor(), LocalPeerSide::Client)) {
            qWarning("single instance: a connection from another user to %s was ignored", qPrintable(m_endpoint));
            peer->abort();
            peer->deleteLater();
            continue;
        }
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (peer->readAll().contains("restore"))
                emit restoreRequested();
        });
    }
}

} // namespace olm
