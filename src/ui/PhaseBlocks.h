#pragma once

#include "workflow/InstallPhase.h"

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

// The downloading block. While the phase stays downloading, only its bar and label change.
class DownloadingBlock : public QWidget {
public:
    explicit DownloadingBlock(double progress, QWidget *parent = nullptr);

    void setProgress(double progress);

private:
    QProgressBar *bar;
    QLabel *percentage;
};
