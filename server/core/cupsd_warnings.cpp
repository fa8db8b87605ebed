#include "cupsd_warnings.h"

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

} // namespace olm
