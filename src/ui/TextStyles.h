#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// The platform's named text styles and colours, scaled from the application's body font the
// way the platform scales them from its 13-point body text.
namespace textStyles {

QFont title2Semibold();
QFont callout();
QFont caption();

QColor green();
QColor red();

// Dims a widget's text the way the platform dims secondary text.
void makeSecondary(QWidget &widget);

} // namespace textStyles
