#include "activity_indicator.h"

#include <QPainter>

namespace olm {

namespace {
constexpr int kSteps = 12;
}

ActivityIndicator::ActivityIndicator(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(24, 24);
    m_timer.setInterval(90);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSteps;
        update();
    });
}

void ActivityIndicator::setAnimate(bool animate)
{
    if (animate == m_timer.isActive())
        return;
    if (animate)
        m_timer.start();
    else
        m_timer.stop();
    update();
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    const bool on = m_timer.isActive();
    for (int i = 0; i < kSteps; ++i) {
        // The sector at the current step is the darkest; the ones behind it fade out.
        const int age = (m_step - i + kSteps) % kSteps;
        QColor colour(0, 0, 128);
        colour.setAlphaF(on ? std::max(0.12, 1.0 - age / double(kSteps)) : 0.18);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        const int start = 90 * 16 - i * (360 * 16 / kSteps);
        p.drawPie(box, start, -(360 * 16 / kSteps) + 40);
    }
    p.setBrush(palette().window());
    p.drawEllipse(box.center(), box.width() / 4.5, box.height() / 4.5);
}

} // namespace olm
