#include "cycle_worker.h"

#include "connection.h"
#include "db_error.h"
#include "job_store.h"

#include <QSqlDatabase>
#include <QThread>

namespace olm {

namespace {

// What a cycle or the end reports when open() failed; that failure was reported already.
ErrorReport notOpen()
{
    ErrorReport report;
    report.kind = ErrorKind::GeneralError;
    report.text = QStringLiteral("A conexão do ciclo com o banco de dados não está aberta.");
    return report;
}

} // namespace

CycleWorker::CycleWorker(AppConfig config, qint64 ownProcessId, std::unique_ptr<CollectorControl> collectors)
    : m_config(std::move(config))
    , m_pid(ownProcessId)
    , m_connectionName(QStringLiteral("olm-cycle-%1").arg(reinterpret_cast<quintptr>(this)))
    , m_collectors(collectors ? std::move(collectors) : std::make_unique<CollectorProcesses>(m_config.collectorPath))
{
    qRegisterMetaType<olm::CycleReport>();
    qRegisterMetaType<olm::EndReport>();
    qRegisterMetaType<olm::ErrorReport>();
}

CycleWorker::~CycleWorker()
{
    close();
}

void CycleWorker::open()
{
    try {
        QSqlDatabase db = openDatabase(m_config.dataBase(), m_config.dataBasePassword(), m_connectionName);
        m_store = std::make_unique<JobStore>(db);
        m_cycle
            = std::make_unique<MonitoringCycle>(m_config, *m_store, *m_collectors, MonitoringCycle::Hooks {}, m_pid);
        emit opened();
        superviseCollector();
        if (!m_supervision) {
            // Created here, on the worker's thread, so that it fires there.
            m_supervision = new QTimer(this);
            m_supervision->setInterval(kCollectorCheckMs);
            connect(m_supervision, &QTimer::timeout, this, &CycleWorker::superviseCollector);
        }
        m_supervision->start();
    } catch (...) {
        const ErrorReport report = ErrorReport::ofCurrentException();
        close();
        emit failed(report);
    }
}

void CycleWorker::runCycle()
{
    if (!m_cycle) {
        CycleReport report;
        report.error = notOpen();
        emit cycleDone(report);
        return;
    }
    emit cycleDone(m_cycle->Timer1Timer());
}

void CycleWorker::superviseCollector()
{
    if (!m_cycle)
        return;
    const auto look = m_cycle->superviseCollectorNow();
    if (look && !look->event().isEmpty())
        emit collectorSupervised(look->event(), look->endedUnexpectedly || look->startFailed);
}

void CycleWorker::end()
{
    // No look after this one may start the collector the end stops.
    if (m_supervision)
        m_supervision->stop();
    EndReport report;
    if (m_cycle)
        report = endMonitoring(*m_cycle, *m_collectors, m_config);
    else
        report.error = notOpen();
    close();
    emit ended(report);
}

void CycleWorker::close()
{
    m_cycle.reset();
    m_store.reset();
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

} // namespace olm
