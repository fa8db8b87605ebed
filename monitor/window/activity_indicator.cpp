#include "activity_indicator.h"

#include <QEvent>
#include <QPainter>
#include <QWindow>

namespace olm {

namespace {
constexpr int Sectors = 8;
}

ActivityIndicator::ActivityIndicator(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(24, 24);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % Sectors;
        update();
    });
}

void ActivityIndicator::follow()
{
    const QWidget* top = window();
    const bool shown = isVisible() && !(top && top->isMinimized());
    if (shown && !m_timer.isActive())
        m_timer.start();
    else if (!shown)
        m_timer.stop();
}

void ActivityIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    window()->installEventFilter(this);
    follow();
}

void ActivityIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    follow();
}

void ActivityIndicator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    follow();
}

bool ActivityIndicator::eventFilter(QObject* watched, QEvent* event)
{
    // Minimising the window hides nothing inside it: its state change tells.
    if (watched == window() && event->type() == QEvent::WindowStateChange)
        follow();
    return QWidget::eventFilter(watched, event);
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QColor base = palette().color(QPalette::WindowText);
    for (int i = 0; i < Sectors; ++i) {
        // The leading sector is the strongest; the trail fades behind it.
        const int age = (m_frame - i + Sectors) % Sectors;
        QColor c = base;
        c.setAlphaF(age == 0 ? 1.0 : 0.75 / age);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const int start = 90 * 16 - i * (360 * 16 / Sectors);
        p.drawPie(box, start, -(360 * 16 / Sectors) + 2 * 16);
    }
}

} // namespace olm
