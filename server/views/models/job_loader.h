#pragma once

// Reads the job views off the GUI thread. One worker thread per loader with a connection of
// its own, cloned from the window's: the read goes on to the end of the result without
// waiting for the grid (so SQLite's read lock is held only as long as the read takes), and
// hands the rows over in batches, a small first one so that the grid shows rows at once.
//
// The window's connection must name a database that a second connection reaches: a file or
// a server, not SQLite's in-memory database.
//
// Lives on the GUI thread; its reports arrive there as queued signals. A new start drops the
// read in progress: reports of an earlier ticket are stale and are never sent after the
// next start returns.

#include "job_view_rows.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlError>
#include <QString>
#include <QThread>
#include <QVariantList>
#include <atomic>
#include <memory>

namespace olm {

class JobLoaderWorker;

class JobLoader : public QObject {
    Q_OBJECT
public:
    // connectionName: the window's open connection, which the worker clones.
    explicit JobLoader(const QString& connectionName, QObject* parent = nullptr);
    ~JobLoader() override;

    // Starts reading a job view; returns the ticket of its reports.
    quint64 start(const QString& queryName, const QVariantList& params);
    // Drops the read in progress, if any.
    void cancel();

    static constexpr int kFirstBatch = 100;
    static constexpr int kBatch = 1000;

signals:
    void papersRead(quint64 ticket, const QHash<int, QString>& names);
    void batchRead(quint64 ticket, const QList<olm::JobViewRow>& rows);
    void finished(quint64 ticket);
    void failed(quint64 ticket, const QString& text, const QSqlError& error);

private:
    QThread m_thread;
    JobLoaderWorker* m_worker = nullptr;
    std::shared_ptr<std::atomic<quint64>> m_latest;
};

} // namespace olm
