#include "grid_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace olm::icons {

namespace {

const QColor kBlue(40, 90, 170);
const QColor kGreen(30, 130, 60);
const QColor kRed(190, 40, 40);
const QColor kGrey(90, 90, 90);

// Everything is drawn on a 24 x 24 grid and scaled.
void draw(QPainter& p, Glyph glyph)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(kBlue, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    auto triangle = [&](double x, bool left) {
        QPolygonF t;
        if (left)
            t << QPointF(x + 6, 6) << QPointF(x, 12) << QPointF(x + 6, 18);
        else
            t << QPointF(x, 6) << QPointF(x + 6, 12) << QPointF(x, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPolygon(t);
    };
    switch (glyph) {
    case Glyph::Mark:
        pen.setColor(kGreen);
        pen.setWidthF(3.2);
        p.setPen(pen);
        p.drawPolyline(QPolygonF() << QPointF(4, 13) << QPointF(10, 19) << QPointF(20, 5));
        break;
    case Glyph::Refresh: {
        pen.setColor(kGreen);
        p.setPen(pen);
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawPolygon(QPolygonF() << QPointF(14, 1.5) << QPointF(20.5, 5) << QPointF(14, 9.5));
        break;
    }
    case Glyph::Export:
        p.setPen(QPen(kGreen, 1.4));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3, 4, 18, 16));
        p.drawLine(QPointF(3, 9), QPointF(21, 9));
        p.drawLine(QPointF(3, 14.5), QPointF(21, 14.5));
        p.drawLine(QPointF(9, 4), QPointF(9, 20));
        p.drawLine(QPointF(15, 4), QPointF(15, 20));
        break;
    case Glyph::Delete:
        pen.setColor(kRed);
        pen.setWidthF(1.8);
        p.setPen(pen);
        p.setBrush(QColor(250, 225, 225));
        p.drawRect(QRectF(6, 7, 12, 14));
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(9.5, 4), QPointF(14.5, 4));
        p.drawLine(QPointF(10, 10), QPointF(10, 18));
        p.drawLine(QPointF(14, 10), QPointF(14, 18));
        break;
    case Glyph::RecordView:
        p.setPen(QPen(kBlue, 1.6));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        p.drawLine(QPointF(6, 9), QPointF(10, 9));
        p.drawLine(QPointF(12, 9), QPointF(18, 9));
        p.drawLine(QPointF(6, 12.5), QPointF(10, 12.5));
        p.drawLine(QPointF(12, 12.5), QPointF(18, 12.5));
        p.drawLine(QPointF(6, 16), QPointF(10, 16));
        p.drawLine(QPointF(12, 16), QPointF(18, 16));
        break;
    case Glyph::Locate:
        pen.setWidthF(2.4);
        p.setPen(pen);
        p.setBrush(QColor(225, 235, 250));
        p.drawEllipse(QRectF(3, 3, 12, 12));
        pen.setWidthF(3.4);
        p.setPen(pen);
        p.drawLine(QPointF(14, 14), QPointF(20.5, 20.5));
        break;
    case Glyph::Filter:
        p.setPen(QPen(kBlue, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(225, 235, 250));
        p.drawPolygon(QPolygonF() << QPointF(3, 4) << QPointF(21, 4) << QPointF(14, 12) << QPointF(14, 20)
                                  << QPointF(10, 18) << QPointF(10, 12));
        break;
    case Glyph::First:
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRect(QRectF(6, 6, 2.5, 12));
        triangle(10, true);
        break;
    case Glyph::Prior:
        triangle(9, true);
        break;
    case Glyph::Next:
        triangle(9, false);
        break;
    case Glyph::Last:
        triangle(8, false);
        p.drawRect(QRectF(15.5, 6, 2.5, 12));
        break;
    case Glyph::PriorPage:
        triangle(5, true);
        triangle(12, true);
        break;
    case Glyph::NextPage:
        triangle(6, false);
        triangle(13, false);
        break;
    case Glyph::SaveChart:
        p.setPen(QPen(kBlue, 1.4));
        p.setBrush(QColor(200, 215, 240));
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 4, 10, 6));
        p.setBrush(kBlue);
        p.drawRect(QRectF(8, 13, 8, 7));
        break;
    case Glyph::Edit: {
        p.setPen(QPen(kGrey, 1.4));
        p.setBrush(QColor(250, 210, 90));
        QPolygonF pencil;
        pencil << QPointF(5, 19) << QPointF(6, 15) << QPointF(16, 5) << QPointF(19, 8) << QPointF(9, 18);
        p.drawPolygon(pencil);
        break;
    }
    case Glyph::Post:
        pen.setColor(kGreen);
        pen.setWidthF(3);
        p.setPen(pen);
        p.drawPolyline(QPolygonF() << QPointF(5, 13) << QPointF(10, 18) << QPointF(19, 6));
        break;
    case Glyph::Cancel:
        pen.setColor(kRed);
        pen.setWidthF(3);
        p.setPen(pen);
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Glyph::Insert:
        pen.setColor(kGreen);
        pen.setWidthF(3);
        p.setPen(pen);
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    }
}

QPixmap render(Glyph glyph, int size, bool disabled)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.scale(size / 24.0, size / 24.0);
    if (disabled)
        p.setOpacity(0.35);
    draw(p, glyph);
    return pixmap;
}

} // namespace

QIcon icon(Glyph glyph)
{
    QIcon result;
    for (int size : { 16, 24, 32 }) {
        result.addPixmap(render(glyph, size, false), QIcon::Normal);
        result.addPixmap(render(glyph, size, true), QIcon::Disabled);
    }
    return result;
}

} // namespace olm::icons
