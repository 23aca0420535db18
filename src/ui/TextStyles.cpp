/*
 * Derives fonts from the application's font and dims label text by measured contrast. The font
 * functions share one scaling helper that reads the application font on each call, so a later font
 * change reaches only fonts requested afterwards. The dimming tries blends of text and background
 * and keeps the first one whose contrast ratio is high enough.
 */
#include "ui/TextStyles.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace textStyles {
namespace {

QFont scaled(double platformPoints)
{
    QFont font = QApplication::font();
    // A font sized in pixels reports -1 points, so 10 stands in. With a 10-point body, a heading
    // becomes 10 * 17 / 13, about 13.1 points.
    const double body = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(body * platformPoints / 13.0);
    return font;
}

} // namespace

QFont heading()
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

double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    // The larger luminance goes on top, so argument order does not matter; black and white give
    // 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

void makeSecondary(QWidget &widget)
{
    QPalette palette = widget.palette();
    const QColor text = palette.color(QPalette::WindowText);
    const QColor background = palette.color(QPalette::Window);
    // At most half way to the background, and only as far as the colour keeps 5.5 : 1: the
    // strokes of small anti-aliased glyphs never reach the full colour, and what the eye gets
    // from them must still be 4.5 : 1.
    for (int step = 50; step > 0; --step) {
        const double toward = step / 100.0;
        const QColor dimmed = QColor::fromRgbF(float(text.redF() + (background.redF() - text.redF()) * toward),
                                               float(text.greenF() + (background.greenF() - text.greenF()) * toward),
                                               float(text.blueF() + (background.blueF() - text.blueF()) * toward));
        // Steps run from the strongest blend down, so the first match dims most. If none
        // qualifies, the palette stays untouched.
        if (contrastRatio(dimmed, background) >= 5.5) {
            palette.setColor(QPalette::WindowText, dimmed);
            widget.setPalette(palette);
            return;
        }
    }
}

} // namespace textStyles
