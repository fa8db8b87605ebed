#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace olm {

// The busy cursor for as long as a step runs, put back however the step ends (a raised
// error included), or earlier by release() when the step hands over to a dialog.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { release(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    void release()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
        m_on = false;
    }

private:
    bool m_on = true;
};

} // namespace olm
