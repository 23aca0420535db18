#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// The platform's named text styles and colours, scaled from the application's body font the
// way the platform scales them from its 13-point body text.
namespace textStyles {

// The window's heading: the title2 style, semibold.
QFont heading();
QFont callout();
QFont caption();

QColor green();
QColor red();

// Dims a widget's text toward its background only as far as its rendered text keeps WCAG's
// 4.5 : 1, so that less important text reads as such and still reads well, in light and dark
// palettes alike.
void makeSecondary(QWidget &widget);

// WCAG 2.x contrast ratio of two opaque colours, from 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);

} // namespace textStyles
