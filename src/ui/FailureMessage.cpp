#include "ui/FailureMessage.h"

#include "ui/TextStyles.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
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
    context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    document.documentLayout()->draw(&painter, context);
}
