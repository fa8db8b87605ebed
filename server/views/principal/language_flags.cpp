#include "language_flags.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace olm {

namespace {

using Painter = void (*)(QPainter&, const QRectF&);

// Green field, yellow rhombus, blue globe with its white band.
void brazil(QPainter& p, const QRectF& r)
{
    p.fillRect(r, QColor(0x00, 0x9c, 0x3b));
    const qreal mx = r.width() * 0.085;
    const qreal my = r.height() * 0.12;
    const QPointF diamond[] = { { r.center().x(), r.top() + my }, { r.right() - mx, r.center().y() },
        { r.center().x(), r.bottom() - my }, { r.left() + mx, r.center().y() } };
    p.setBrush(QColor(0xff, 0xdf, 0x00));
    p.drawPolygon(diamond, 4);
    const qreal radius = r.height() * 0.25;
    const QRectF globe(r.center().x() - radius, r.center().y() - radius, 2 * radius, 2 * radius);
    p.setBrush(QColor(0x00, 0x27, 0x76));
    p.drawEllipse(globe);
    QPainterPath clip;
    clip.addEllipse(globe);
    p.save();
    p.setClipPath(clip);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, radius * 0.28));
    p.drawArc(
        QRectF(globe.left() - radius * 0.9, globe.top() + radius * 0.35, radius * 3.6, radius * 3.2), 70 * 16, 50 * 16);
    p.restore();
}

// The Union Flag, in its own 60 × 30 units stretched over the rectangle.
void unitedKingdom(QPainter& p, const QRectF& r)
{
    p.save();
    p.translate(r.topLeft());
    p.scale(r.width() / 60.0, r.height() / 30.0);
    p.setClipRect(QRectF(0, 0, 60, 30));
    p.fillRect(QRectF(0, 0, 60, 30), QColor(0x01, 0x21, 0x69));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 6));
    p.drawLine(QPointF(0, 0), QPointF(60, 30));
    p.drawLine(QPointF(60, 0), QPointF(0, 30));
    p.setPen(QPen(QColor(0xc8, 0x10, 0x2e), 2.4));
    p.drawLine(QPointF(0, 0), QPointF(60, 30));
    p.drawLine(QPointF(60, 0), QPointF(0, 30));
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(25, 0, 10, 30), Qt::white);
    p.fillRect(QRectF(0, 10, 60, 10), Qt::white);
    p.fillRect(QRectF(27, 0, 6, 30), QColor(0xc8, 0x10, 0x2e));
    p.fillRect(QRectF(0, 12, 60, 6), QColor(0xc8, 0x10, 0x2e));
    p.restore();
}

// Red, yellow twice as wide, red.
void spain(QPainter& p, const QRectF& r)
{
    const QColor red(0xaa, 0x15, 0x1b);
    p.fillRect(r, red);
    p.fillRect(QRectF(r.left(), r.top() + r.height() / 4, r.width(), r.height() / 2), QColor(0xf1, 0xbf, 0x00));
}

// A flag of 3:2 in a square picture, centred, with a fine frame that keeps its edge on light
// and dark menus alike.
QPixmap picture(Painter paint, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal height = qRound(size * 2.0 / 3.0);
    const QRectF flag(0, (size - height) / 2, size, height);
    paint(p, flag);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.drawRect(flag.adjusted(0.5, 0.5, -0.5, -0.5));
    return pixmap;
}

} // namespace

QIcon languageFlag(const QString& code)
{
    Painter paint = nullptr;
    if (code == QLatin1String("pt_BR"))
        paint = brazil;
    else if (code == QLatin1String("en"))
        paint = unitedKingdom;
    else if (code == QLatin1String("es"))
        paint = spain;
    if (!paint)
        return {};
    QIcon icon;
    for (int size : { 16, 24, 32, 48 })
        icon.addPixmap(picture(paint, size));
    return icon;
}

} // namespace olm
