#pragma once

#include "shared/InstallPhase.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;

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

// The downloading block. While the phase stays downloading, only its bar and label change.
class DownloadingBlock : public PhaseBlock {
public:
    explicit DownloadingBlock(double progress);

    void setProgress(double progress);

private:
    QProgressBar *bar;
    QLabel *percentage;
};
