#pragma once

// Supervising the collector process by its executable name.

#include <QString>

namespace olm {

class CollectorControl {
public:
    virtual ~CollectorControl() = default;
    virtual int count() = 0;
    // Terminates every running collector; true when there was one.
    virtual bool killAll() = 0;
    // Starts one collector, without arguments and without a window; false when it cannot be
    // started (its file is missing).
    virtual bool start() = 0;
};

// The real collectors of this machine.
class CollectorProcesses : public CollectorControl {
public:
    CollectorProcesses(QString collectorPath, QString processName);
    int count() override;
    bool killAll() override;
    bool start() override;

private:
    QString m_path;
    QString m_name;
};

} // namespace olm
