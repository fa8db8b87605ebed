#pragma once

// A small rotating sector that turns while the collector is being watched, and stands
// still (drawn faint) while monitoring is off.

#include <QTimer>
#include <QWidget>

namespace olm {

class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(QWidget* parent = nullptr);

    void setAnimate(bool animate);
    bool animate() const { return m_timer.isActive(); }
    QSize sizeHint() const override { return { 24, 24 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace olm
