#pragma once

#include <QWidget>

#include <memory>

class DownloadingBlock;
class FailureMessageFrame;
class InstallPhase;
class InstallerViewModel;
class QVBoxLayout;

// The whole content of the window: the heading and, beneath it, the block for the view
// model's current phase, rebuilt from the phase alone on every change. At least 420 × 220;
// the window follows the content's natural size.
class ContentView : public QWidget {
    Q_OBJECT

public:
    explicit ContentView(std::shared_ptr<InstallerViewModel> viewModel, QWidget *parent = nullptr);
    ~ContentView() override;

    QWidget *phaseBlock() const { return block; }

    // Shows the block for `phase`: a new block, or, while the phase stays downloading, only the
    // new progress. Called with the view model's phase on every change; callable with any.
    void showPhase(const InstallPhase &phase);

signals:
    // The content has been shown (not a mere restore from the task bar).
    void appeared();
    // A new block has replaced the last one; `text` is what it says, for screen readers.
    void announced(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void keepOnScreen(FailureMessageFrame &message);
    void placeFocus(bool blockHadFocus);

    const std::shared_ptr<InstallerViewModel> viewModel;
    QVBoxLayout *stack = nullptr;
    QWidget *block = nullptr;
    DownloadingBlock *downloadingBlock = nullptr; // the block, while it is the downloading one
};
