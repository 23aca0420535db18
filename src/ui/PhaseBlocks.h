#pragma once

#include "shared/InstallPhase.h"

#include <QProgressBar>
#include <QWidget>

#include <functional>

class QLabel;

struct PhaseBlockActions {
    std::function<void()> retry;
    std::function<void()> close;
};

// The block beneath the heading for one phase, built from that phase alone.
QWidget *makePhaseBlock(const InstallPhase &phase, const PhaseBlockActions &actions);

// A block of several elements. Screen readers are told of it as an alert, so that they read
// its texts out when it appears.
class PhaseBlock : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
};

// The downloading block's bar. It never looks empty, but screen readers hear the true number
// from it (the label beside it is left out of their tree, so the number is read once).
class DownloadBar : public QProgressBar {
    Q_OBJECT

public:
    DownloadBar();

    void setProgress(double progress);
    double progress() const { return trueProgress; }

private:
    double trueProgress = 0;
};

// The downloading block. While the phase stays downloading, only its bar and label change.
class DownloadingBlock : public PhaseBlock {
public:
    explicit DownloadingBlock(double progress);

    void setProgress(double progress);

private:
    DownloadBar *bar;
    QLabel *percentage;
};

// The first button of a block, which takes the keyboard focus when the block appears; none
// for a block without buttons.
QWidget *firstButtonOf(const QWidget &block);
