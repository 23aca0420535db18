#pragma once

#include <QLabel>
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
