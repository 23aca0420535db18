/*
 * Turns a progress fraction into label text, with a guard before the integer conversion.
 */
#include "ui/PercentageText.h"

#include <QCoreApplication>

#include <cmath>

QString percentageText(double progress)
{
    const double hundredfold = progress * 100.0;
    constexpr double limit = 9223372036854775808.0; // 2^63, exactly representable
    // Casting NaN or a value outside qint64 is undefined; 0.999 passes and gives 99.
    if (!std::isfinite(hundredfold) || hundredfold < -limit || hundredfold >= limit)
        return QCoreApplication::translate("PercentageLabel", "–\u00A0%");
    return QCoreApplication::translate("PercentageLabel", "%1\u00A0%").arg(static_cast<qint64>(hundredfold));
}
