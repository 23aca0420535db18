#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QTextDocument>

// The failure block's message: shown verbatim (never as markup), lines centred, wrapped
// within at most 360 points at word boundaries and, where a word is longer than a line,
// anywhere, so that no part of a message is ever cut off. A message that fits keeps its
// natural width. Screen readers read it like any label.
class FailureMessage : public QLabel {
    Q_OBJECT

public:
    explicit FailureMessage(const QString &message, QWidget *parent = nullptr);

    static constexpr int maximumWidth = 360;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    mutable QTextDocument document;
};

// The message in its frame, as the failed block holds it. Normally it is exactly the
// message's size, with no frame and no scroll bar, so that it looks like the message alone.
// When the window would not fit on the screen, limitHeight() keeps it lower and the message
// scrolls vertically inside the same 360-point frame; nothing of it is cut.
class FailureMessageFrame : public QScrollArea {
    Q_OBJECT

public:
    explicit FailureMessageFrame(const QString &message, QWidget *parent = nullptr);

    FailureMessage *message() const { return label; }

    // At most this high; a message that needs more gets a scroll bar. A limit of fewer than
    // three lines is raised to three.
    void limitHeight(int height);

    QSize sizeHint() const override { return frameSize; }
    QSize minimumSizeHint() const override { return frameSize; }

private:
    FailureMessage *label;
    QSize frameSize;
};
