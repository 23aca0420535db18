/*
 * Paints a status as a filled shape with a white mark on top, both chosen by the kind fixed at
 * construction. Measures derive from the widget's rectangle, so shape and mark keep their
 * proportions.
 */
#include "ui/Symbols.h"

#include "ui/TextStyles.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>

StatusSymbol::StatusSymbol(Kind kind, QWidget *parent) : QWidget(parent), symbolKind(kind)
{
    setFixedSize(sizeHint());
    setAccessibleName(kind == Kind::success ? tr("Erfolgreich") : tr("Fehler"));
}

void StatusSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset leaves room for the smoothed edge: 36 points give a box of 34 and a
    // radius of 17.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QPointF c = box.center();
    const double r = box.width() / 2.0;

    QPainterPath shape;
    if (symbolKind == Kind::success) {
        shape.addEllipse(box);
    } else {
        // Flat sides on the box's edges: the corners lie on the circle of radius r / cos 22.5°.
        const double corner = r / std::cos(qDegreesToRadians(22.5));
        for (int i = 0; i < 8; ++i) {
            // Starting half a step off the axis makes the sides upright and level. With r = 17 the
            // corners lie about 18.4 from the centre, and 18.4 · cos 22.5° is 17 again.
            const double angle = qDegreesToRadians(22.5 + 45.0 * i);
            const QPointF point(c.x() + corner * std::cos(angle), c.y() + corner * std::sin(angle));
            if (i == 0)
                shape.moveTo(point);
            else
                shape.lineTo(point);
        }
        shape.closeSubpath();
    }
    painter.fillPath(shape, symbolKind == Kind::success ? textStyles::green() : textStyles::red());

    QPen mark(Qt::white, r * 0.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(mark);
    if (symbolKind == Kind::success) {
        // y grows downwards, so the stroke falls to the middle point and then rises to the right.
        const QPointF points[] = {{c.x() - r * 0.42, c.y() + r * 0.02},
                                  {c.x() - r * 0.12, c.y() + r * 0.34},
                                  {c.x() + r * 0.45, c.y() - r * 0.36}};
        painter.drawPolyline(points, 3);
    } else {
        const double d = r * 0.36;
        painter.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        painter.drawLine(QPointF(c.x() + d, c.y() - d), QPointF(c.x() - d, c.y() + d));
    }
}
