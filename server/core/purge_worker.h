#pragma once

// The purge's database work off the GUI thread, so that a year of rows being archived and
// deleted never freezes the window. The worker lives on a thread of its own and opens a
// connection of its own at its first task; the dialog posts it tasks and gets the results
// back as queued signals. One task at a time: the dialog waits for each result.
//
// Thread rules: construct on any thread, then moveToThread(); call the slots through queued
// connections (or QMetaObject::invokeMethod) only. Delete it on its thread (deleteLater),
// which closes the connection there.

#include "app_config.h"
#include "error_translation.h"
#include "period_purge.h"

#include <QObject>

namespace olm {

class PurgeWorker : public QObject {
    Q_OBJECT

public:
    explicit PurgeWorker(AppConfig config);
    ~PurgeWorker() override;

public slots:
    // Reports counted() or failed().
    void count(const QDate& from, const QDate& to);
    // Reports purged() or failed().
    void purge(const olm::PurgeRequest& request);

signals:
    void counted(const olm::PeriodJobs& jobs);
    void purged(const olm::PurgeOutcome& outcome);
    void failed(const olm::ErrorReport& report);

private:
    QSqlDatabase connection();

    AppConfig m_config;
    QString m_connectionName;
};

} // namespace olm

Q_DECLARE_METATYPE(olm::PeriodJobs)
Q_DECLARE_METATYPE(olm::PurgeRequest)
Q_DECLARE_METATYPE(olm::PurgeOutcome)
