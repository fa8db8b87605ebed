#pragma once

// Brings the monitor's deliveries to the main thread: a queued call on this object, which
// lives on the thread that created it. Its parent owns it (the monitor's owner window).

#include "printersmonitoru.h"

#include <QObject>
#include <atomic>

namespace olm {

class QtNotificationSync : public QObject, public NotificationSync {
    Q_OBJECT
public:
    explicit QtNotificationSync(QObject* parent)
        : QObject(parent)
    {
    }

    // The monitor to deliver to; null detaches it (calls still queued then do nothing).
    void attach(TPrintersMonitor* monitor) { m_monitor = monitor; }

    void requestDelivery() override
    {
        QMetaObject::invokeMethod(this, &QtNotificationSync::deliver, Qt::QueuedConnection);
    }

private:
    void deliver()
    {
        if (TPrintersMonitor* monitor = m_monitor.load())
            monitor->DeliverNotifications();
    }

    std::atomic<TPrintersMonitor*> m_monitor { nullptr };
};

} // namespace olm
