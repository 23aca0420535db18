#pragma once

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <memory>

// How long shown content waits to be on screen before it appears all the same.
inline constexpr std::chrono::milliseconds appearanceWait{500};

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
    // The content has been shown (not a mere restore from the task bar) and its window is on
    // screen, its first frame about to be drawn; or `appearanceWait` after being shown, where the
    // platform does not put it on screen.
    void appeared();
    // A new block has replaced the last one; `text` is what it says, for screen readers.
    void announced(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void appear();
    void keepOnScreen(FailureMessageFrame &message);
    void placeFocus(bool blockHadFocus);

    const std::shared_ptr<InstallerViewModel> viewModel;
    QVBoxLayout *stack = nullptr;
    QWidget *block = nullptr;
    QPointer<QWindow> awaitingScreen;             // shown, and not yet on screen
    DownloadingBlock *downloadingBlock = nullptr; // the block, while it is the downloading one
};
