#include "cupsd_warnings.h"

#include "spooler.h"

namespace olm {

CupsdCheck checkLocalCupsd()
{
    CupsdCheck check;
    std::string why;
    if (const auto text = readLocalCupsdConfig(&why))
        check.findings = checkCupsdConfig(*text);
    else
        check.unreadable = QString::fromStdString(why);
    return check;
}

QStringList cupsdWarningLines(const CupsdFindings& findings)
{
    QStringList lines;
    if (findings.jobFilesDeleted)
        lines << QStringLiteral("cupsd deletes each job's document when the job ends (PreserveJobFiles No): a job "
                                "on a raw queue can finish before its pages are counted and is then recorded with "
                                "its page count not known; set PreserveJobFiles to Yes or a time in cupsd.conf");
    if (findings.clientsNameThemselves)
        lines << QStringLiteral("cupsd does not authenticate print requests: it charges the user name a client "
                                "claims (lp -U root charges root); put AuthType Default and Require valid-user into "
                                "the <Limit Create-Job Print-Job Print-URI Validate-Job> of the default policy in "
                                "cupsd.conf");
    return lines;
}

WatchedScheduler lookAtScheduler(Spooler& spooler)
{
    WatchedScheduler scheduler;
    scheduler.address = QString::fromStdString(spooler.address());
    const auto printers = spooler.enumPrinters();
    if (printers.ok())
        scheduler.queues = static_cast<int>(printers.value.size());
    else
        scheduler.error = printers.error;
    return scheduler;
}

WatchedScheduler lookAtScheduler()
{
    return lookAtScheduler(*createSystemSpooler());
}

QString watchedSchedulerLine(const WatchedScheduler& scheduler)
{
    const QString where = scheduler.address.isEmpty() ? QStringLiteral("of this machine") : scheduler.address;
    if (!scheduler.queues)
        return QStringLiteral("the collector's scheduler %1 does not answer (error %2): no queue is watched until it "
                              "does")
            .arg(where, QString::number(scheduler.error));
    return QStringLiteral("the collector watches %1 queue(s) of the scheduler %2")
        .arg(QString::number(*scheduler.queues), where);
}

} // namespace olm
