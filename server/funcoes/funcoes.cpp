#include "funcoes.h"

#include "processes.h"
#include "profile.h"
#include "sysinfo.h"

namespace olm {

namespace {

std::filesystem::path toPath(const QString& file)
{
    return std::filesystem::path(file.toStdU16String());
}

std::vector<ProcessEntry> matching(const QString& exeName)
{
    const auto name = exeName.toStdString();
    std::vector<ProcessEntry> found;
    for (auto& entry : listProcesses()) {
        if (processNameMatches(entry.exeName, name))
            found.push_back(std::move(entry));
    }
    return found;
}

} // namespace

QString ReadIniValue(const QString& iniFile, const QString& section, const QString& key)
{
    return QString::fromStdString(readProfileString(toPath(iniFile), section.toStdString(), key.toStdString()));
}

bool WriteIniValue(const QString& iniFile, const QString& section, const QString& key, const QString& value)
{
    return writeProfileString(toPath(iniFile), section.toStdString(), key.toStdString(), value.toStdString());
}

bool IsWow64()
{
    return isOperatingSystem64Bit();
}

bool ProcessExists(const QString& exeName)
{
    return !matching(exeName).empty();
}

int ProcessCount(const QString& exeName)
{
    return static_cast<int>(matching(exeName).size());
}

bool KillProcesses(const QString& exeName)
{
    const auto found = matching(exeName);
    for (const auto& entry : found) {
        // A process we may not terminate is left running, as the system refuses it.
        terminateProcess(entry.pid);
    }
    return !found.empty();
}

QString SqlDateText(const QDate& date)
{
    // Built by hand so that no locale or process date format can change it.
    return QStringLiteral("%1/%2/%3")
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

QString FileVersionText()
{
    return QString::fromStdString(programVersionText());
}

} // namespace olm
