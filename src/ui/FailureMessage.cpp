/*
 * Lays out and paints a message through a text document of its own, since a plain label wraps only
 * between words. The label keeps the same text and font, while the document decides the sizes and
 * draws the lines. The frame starts at the message's exact size, and limitHeight() then changes
 * text width and frame together when the message is too tall.
 */
#include "ui/FailureMessage.h"

#include "ui/TextStyles.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextOption>

#include <algorithm>
#include <cmath>

FailureMessage::FailureMessage(const QString &message, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(message);
    setFont(textStyles::callout());
    setWordWrap(true);

    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setDefaultFont(font());
    document.setDocumentMargin(0);
    document.setPlainText(message);
    // No text width is set yet, so the ideal width is that of the longest unwrapped line: 200.3
    // gives 201, 900 gives 360. Rounding down could push a last word onto a new line.
    setFixedWidth(std::min(maximumWidth, int(std::ceil(document.idealWidth()))));
}

int FailureMessage::heightForWidth(int width) const
{
    document.setTextWidth(width);
    return int(std::ceil(document.size().height()));
}

QSize FailureMessage::sizeHint() const
{
    return {width(), heightForWidth(width())};
}

void FailureMessage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    document.setTextWidth(width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The document layout draws in the Text role, whereas a label's colour is WindowText.
    context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    document.documentLayout()->draw(&painter, context);
}

FailureMessageFrame::FailureMessageFrame(const QString &message, QWidget *parent)
    : QScrollArea(parent), label(new FailureMessage(message))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    label->resize(label->width(), label->heightForWidth(label->width()));
    setWidget(label);
    frameSize = label->size();
    setFixedSize(frameSize);
    // Nothing to scroll: no stop of its own for Tab, the label is read like any other.
    setFocusPolicy(Qt::NoFocus);
}

void FailureMessageFrame::limitHeight(int height)
{
    height = std::max(height, 3 * label->fontMetrics().lineSpacing());
    if (label->heightForWidth(label->width()) <= height)
        return;
    // The scroll bar takes its width from the text, not from the frame.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    // With a 14-pixel scroll bar, a text 360 wide shrinks to 346, while one 200 wide stays and its
    // frame grows to 214.
    const int textWidth = std::min(label->width(), FailureMessage::maximumWidth - scrollBar);
    label->setFixedWidth(textWidth);
    // The narrower text may need more lines, so its height is measured again.
    label->resize(textWidth, label->heightForWidth(textWidth));
    frameSize = QSize(textWidth + scrollBar, height);
    setFixedSize(frameSize);
    updateGeometry();
    // Now it scrolls: a named stop, scrolled with the arrow keys.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QCoreApplication::translate("FailureMessage", "Fehlermeldung"));
}
