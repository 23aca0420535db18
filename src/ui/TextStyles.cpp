#include "ui/TextStyles.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace textStyles {
namespace {

QFont scaled(double platformPoints)
{
    QFont font = QApplication::font();
    const double body = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(body * platformPoints / 13.0);
    return font;
}

} // namespace

QFont title2Semibold()
{
    QFont font = scaled(17);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont callout()
{
    return scaled(12);
}

QFont caption()
{
    return scaled(10);
}

QColor green()
{
    return QColor(0x28, 0xCD, 0x41);
}

QColor red()
{
    return QColor(0xFF, 0x3B, 0x30);
}

void makeSecondary(QWidget &widget)
{
    QPalette palette = widget.palette();
    QColor dimmed = palette.color(QPalette::WindowText);
    dimmed.setAlphaF(0.5);
    palette.setColor(QPalette::WindowText, dimmed);
    widget.setPalette(palette);
}

} // namespace textStyles
