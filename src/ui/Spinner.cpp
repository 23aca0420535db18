/*
 * Draws a ring of spokes around the widget's centre and advances its brightest one by a timer.
 * Showing starts the timer and hiding stops it; `step` survives in between, so the turn resumes
 * where it stopped.
 */
#include "ui/Spinner.h"

#include <QPainter>
#include <QTimerEvent>

namespace {
constexpr int spokes = 12;
}

Spinner::Spinner(QWidget *parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    setAccessibleName(tr("Bitte warten"));
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double radius = qMin(width(), height()) / 2.0;
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidthF(radius / 6.0);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        QColor color = pen.color();
        // Adding `spokes` keeps the remainder from going negative. At step 3, spoke 3 gets 0 and
        // is faintest at 0.15, while spoke 2 gets 11 and is opaque.
        color.setAlphaF(0.15 + 0.85 * double((i - step + spokes) % spokes) / (spokes - 1));
        pen.setColor(color);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        painter.rotate(360.0 / spokes);
    }
}

void Spinner::showEvent(QShowEvent *)
{
    // 1000 / 12 is 83 ms, about one turn a second.
    timer.start(1000 / spokes, this);
}

void Spinner::hideEvent(QHideEvent *)
{
    timer.stop();
}

void Spinner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timer.timerId())
        return QWidget::timerEvent(event);
    step = (step + 1) % spokes;
    update();
}
