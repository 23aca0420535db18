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

// The block beneath the heading for one phase, built from that phase alone, chosen by visiting
// the phase: a new phase does not compile until it has a block. For the downloading phase the
// typed block is handed out too, whose bar and label change while the phase stays downloading.
struct PhaseBlockView {
    QWidget *widget = nullptr;
    DownloadingBlock *downloading = nullptr;
};
PhaseBlockView makePhaseBlock(const InstallPhase &phase, const PhaseBlockActions &actions);

// The first button of a block, which takes the keyboard focus when the block appears; none
// for a block without buttons.
QWidget *firstButtonOf(const QWidget &block);
