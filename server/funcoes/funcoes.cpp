#include "funcoes.h"

#include "processes.h"
#include "profile.h"
#include "sysinfo.h"

#include <QDir>

namespace olm {

namespace {

std::filesystem::path toPath(const QString& file)
{
    return std::filesystem::path(file.toStdU16String());
}

bool isProgramPath(const QString& exe)
{
    return QDir::isAbsolutePath(exe);
}

// By name: every process of that name. By path: those that run the file, and, for counting,
// those whose program cannot be read but whose name is the file's.
std::vector<std::uint32_t> matching(const QString& exe, bool forCounting)
{
    std::vector<std::uint32_t> found;
    if (isProgramPath(exe)) {
        auto program = findProgramProcesses(toPath(exe));
        found = std::move(program.confirmed);
        if (forCounting)
            found.insert(found.end(), program.unconfirmed.begin(), program.unconfirmed.end());
        return found;
    }
    const auto name = exe.toStdString();
    for (const auto& entry : listProcesses()) {
        if (processNameMatches(entry.exeName, name))
            found.push_back(entry.pid);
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

bool ProcessExists(const QString& exe)
{
    return !matching(exe, true).empty();
}

int ProcessCount(const QString& exe)
{
    return static_cast<int>(matching(exe, true).size());
}

bool KillProcesses(const QString& exe)
{
    const auto found = matching(exe, false);
    for (const auto pid : found) {
        // A process we may not terminate is left running, as the system refuses it.
        terminateProcess(pid);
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
