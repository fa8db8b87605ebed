#include "monitoring_owner.h"

#include "file_lock.h"
#include "processes.h"

#include <QLoggingCategory>
#include <chrono>
#include <limits>

Q_LOGGING_CATEGORY(lcOwner, "olm.owner")

namespace olm {

namespace {

// Another manager holds the lock only for a read and a write of config.ini.
constexpr std::chrono::milliseconds kLockWait { 5000 };

std::unique_ptr<FileLock> lockOwner(const AppConfig& config, QString* problem)
{
    std::string error;
    auto lock = FileLock::acquire(std::filesystem::path(config.ownerLockFile().toStdU16String()), kLockWait, &error);
    if (!lock && problem)
        *problem = QString::fromStdString(error);
    return lock;
}

} // namespace

MonitoringOwner::MonitoringOwner(AppConfig config, qint64 ownPid)
    : m_config(std::move(config))
    , m_pid(ownPid)
{
}

bool MonitoringOwner::isManager(const AppConfig& config, qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<std::uint32_t>::max())
        return false;
    switch (identifyProcess(
        static_cast<std::uint32_t>(pid), std::filesystem::path(config.managerPath().toStdU16String()))) {
    case ProcessIdentity::Program:
    case ProcessIdentity::Unconfirmed:
        return true;
    case ProcessIdentity::NotRunning:
    case ProcessIdentity::OtherProgram:
        break;
    }
    return false;
}

MonitoringOwner::Claim MonitoringOwner::claim() const
{
    Claim claim;
    const auto lock = lockOwner(m_config, &claim.lockProblem);
    if (!lock)
        qCWarning(lcOwner).noquote() << "the monitoring is claimed without its lock:" << claim.lockProblem;
    const QString own = QString::number(m_pid);
    const QString named = m_config.read(QStringLiteral("PID")).trimmed();
    if (named == own) {
        claim.owner = true;
        return claim;
    }
    bool isNumber = false;
    const qint64 pid = named.toLongLong(&isNumber);
    if (isNumber && isManager(m_config, pid))
        return claim;
    claim.previous = named;
    if (!m_config.write(QStringLiteral("PID"), own) || m_config.read(QStringLiteral("PID")) != own) {
        claim.notWritten = true;
        return claim;
    }
    claim.owner = true;
    claim.taken = true;
    return claim;
}

bool MonitoringOwner::isOwner() const
{
    return m_config.read(QStringLiteral("PID")).trimmed() == QString::number(m_pid);
}

bool MonitoringOwner::release() const
{
    QString problem;
    const auto lock = lockOwner(m_config, &problem);
    if (!lock)
        qCWarning(lcOwner).noquote() << "the monitoring is released without its lock:" << problem;
    if (!isOwner())
        return false;
    return m_config.write(QStringLiteral("PID"), QString());
}

} // namespace olm
