#pragma once

// One manager window per user and desktop session. The first start listens on a local
// socket named after the user and the session; a later start finds it, asks the running one
// to come back (as the tray's "Restaurar" does, login included) and ends. A socket left by
// a run that crashed answers nobody and is taken over. The headless service takes no part.
//
// The socket lives in a folder of this user's alone (never a shared one such as /tmp,
// where anyone could take the name first), and each side believes the other only after the
// kernel has said it runs as the same user.

#include <QObject>
#include <QString>

class QLocalServer;

namespace olm {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // name: empty for the default, the user's and the session's (tests give their own).
    explicit SingleInstance(QString name = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the only running window: it now listens. False when another one
    // runs; that one has been asked to come back.
    bool claim();

    QString name() const { return m_name; }
    // What claim() listens on: the name inside this user's private folder. Empty until
    // claim(), and when there is no such folder.
    QString endpoint() const { return m_endpoint; }
    static QString defaultName();

signals:
    // A later start asked this one to come back.
    void restoreRequested();

private:
    bool askRunningOne();

    void accept();

    QString m_name;
    QString m_endpoint;
    QLocalServer* m_server = nullptr;
};

} // namespace olm
