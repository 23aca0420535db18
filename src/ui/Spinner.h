#pragma once

#include <QBasicTimer>
#include <QWidget>

// An indeterminate activity indicator: twelve spokes whose brightness turns. It animates only
// while shown.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer timer;
    int step = 0;
};
