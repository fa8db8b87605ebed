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
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setInterval(125);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % Sectors;
        update();
    });
}

void ActivityIndicator::setAnimate(bool animate)
{
    if (animate == m_wanted)
        return;
    m_wanted = animate;
    follow();
    update();
}

void ActivityIndicator::follow()
{
    const QWidget* top = window();
    const bool shown = m_wanted && isVisible() && !(top && top->isMinimized());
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

void ActivityIndicator::drawFrames()
{
    const qreal ratio = devicePixelRatioF();
    const QColor base = palette().color(QPalette::WindowText);
    const QColor back = palette().color(QPalette::Window);
    if (!m_frames.isEmpty() && m_framesFor == qMakePair(base.rgba(), back.rgba()) && m_framesRatio == ratio)
        return;
    m_frames.clear();
    m_framesFor = qMakePair(base.rgba(), back.rgba());
    m_framesRatio = ratio;
    for (int frame = 0; frame <= Sectors; ++frame) {
        const bool resting = frame == Sectors;
        QPixmap pixmap(size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(back);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < Sectors; ++i) {
            // The leading sector is the strongest; the trail fades behind it.
            const int age = (frame - i + Sectors) % Sectors;
            QColor c = base;
            c.setAlphaF(resting ? 0.18 : age == 0 ? 1.0 : 0.75 / age);
            p.setBrush(c);
            const int start = 90 * 16 - i * (360 * 16 / Sectors);
            p.drawPie(box, start, -(360 * 16 / Sectors) + 2 * 16);
        }
        m_frames.push_back(pixmap);
    }
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    // The frames are drawn once and then only copied: the indicator turns for as long as
    // the window is open, and an idle program should cost next to nothing.
    drawFrames();
    QPainter(this).drawPixmap(0, 0, m_frames[m_wanted ? m_frame % Sectors : Sectors]);
}

} // namespace olm
