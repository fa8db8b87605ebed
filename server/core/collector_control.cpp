#include "collector_control.h"

#include "funcoes.h"
#include "processes.h"

namespace olm {

CollectorProcesses::CollectorProcesses(QString collectorPath, QString processName)
    : m_path(std::move(collectorPath))
    , m_name(std::move(processName))
{
}

int CollectorProcesses::count()
{
    return ProcessCount(m_name);
}

bool CollectorProcesses::killAll()
{
    return KillProcesses(m_name);
}

bool CollectorProcesses::start()
{
    return startDetached(std::filesystem::path(m_path.toStdU16String()));
}

} // namespace olm
