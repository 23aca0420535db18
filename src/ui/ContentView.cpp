#include "ui/ContentView.h"

#include "ui/AccessibleRoles.h"
#include "ui/Announcement.h"
#include "ui/FailureMessage.h"
#include "ui/PhaseBlocks.h"
#include "ui/ProxyLoginPrompt.h"
#include "ui/TextStyles.h"
#include "workflow/InstallerViewModel.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// What a block says, as a screen reader would read it: its texts and symbols, top to bottom,
// without its controls.
void collectSpoken(const QAccessibleInterface *element, QStringList &lines)
{
    for (int i = 0; element && i < element->childCount(); ++i) {
        const QAccessibleInterface *child = element->child(i);
        const QAccessible::Role role = child->role();
        if (role == QAccessible::PushButton || role == QAccessible::Animation || role == QAccessible::ScrollBar)
            continue;
        if (const QString name = child->text(QAccessible::Name); !name.isEmpty() && role != QAccessible::Client)
            lines << name;
        else
            collectSpoken(child, lines); // a frame around what it holds
    }
}

QString spokenText(QWidget &block)
{
    QStringList lines;
    collectSpoken(QAccessible::queryAccessibleInterface(&block), lines);
    return lines.join(u'\n');
}

} // namespace

ContentView::ContentView(std::shared_ptr<InstallerViewModel> viewModel, QWidget *parent)
    : QWidget(parent), viewModel(std::move(viewModel))
{
    installAccessibleRoles();
    // The window's name for screen readers is its title, which Qt takes from the application.
    setAccessibleName(windowTitle().isEmpty() ? QGuiApplication::applicationDisplayName() : windowTitle());
    // The platform's close-window command (⌘W on macOS): the same as the title bar's close.
    connect(new QShortcut(QKeySequence::Close, this), &QShortcut::activated, this, &QWidget::close);
    connect(this, &ContentView::announced, this, &announceToScreenReader);
    // A proxy's request for a login is asked in front of the window; the phase block behind it
    // stays as it is.
    connect(this->viewModel.get(), &InstallerViewModel::proxyLoginRequested, this,
            [this](const ProxyLoginRequest &request, std::shared_ptr<ProxyLoginAnswer> answer) {
                (new ProxyLoginPrompt(request, std::move(answer), this))->open();
            });
    auto *window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSizeConstraint(QLayout::SetFixedSize);

    auto *frame = new QWidget;
    frame->setMinimumSize(420, 220);
    auto *centring = new QVBoxLayout(frame);
    centring->setContentsMargins(0, 0, 0, 0);
    window->addWidget(frame);

    auto *content = new QWidget;
    stack = new QVBoxLayout(content);
    stack->setContentsMargins(32, 32, 32, 32);
    stack->setSpacing(20);
    centring->addWidget(content, 0, Qt::AlignCenter);

    auto *heading = new QLabel;
    markAsHeading(*heading); // before anything asks for its interface
    heading->setTextFormat(Qt::PlainText);
    heading->setText(tr("tervinola® Installations-Starter"));
    heading->setAccessibleName(heading->text()); // a plain widget's interface reads no label text
    heading->setFont(textStyles::heading());
    stack->addWidget(heading, 0, Qt::AlignHCenter);

    connect(this->viewModel.get(), &InstallerViewModel::phaseChanged, this,
            [this] { showPhase(this->viewModel->phase()); });
    showPhase(this->viewModel->phase());
}

ContentView::~ContentView() = default;

// The content appears when its window is first on screen, right before the first frame is
// drawn, rather than when it is merely shown: what reacts (the run's start) then comes after
// that frame instead of competing with it. On two cores with the display server, the download
// thread loading the TLS library made the first frame 0.04 of a bare window's start-up later
// (bench/startup.sh, medians of six paired runs).
void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    QWindow *shownIn = window()->windowHandle();
    if (!shownIn || shownIn->isExposed()) {
        emit appeared();
        return;
    }
    awaitingScreen = shownIn;
    shownIn->installEventFilter(this);
    // A window the platform does not put on screen (behind another, on a sleeping display)
    // appears all the same.
    QTimer::singleShot(appearanceWait, this, &ContentView::appear);
}

bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == awaitingScreen && event->type() == QEvent::Expose && awaitingScreen->isExposed())
        appear();
    return QWidget::eventFilter(watched, event);
}

void ContentView::appear()
{
    if (!awaitingScreen)
        return;
    awaitingScreen->removeEventFilter(this);
    awaitingScreen = nullptr;
    emit appeared();
    // The frame about to be drawn shows the block that the appearance led to, laid out.
    layout()->activate();
}

void ContentView::showPhase(const InstallPhase &phase)
{
    if (const auto *downloading = phase.as<InstallPhase::Downloading>(); downloading && downloadingBlock) {
        downloadingBlock->setProgress(downloading->progress);
        return;
    }

    const PhaseBlockActions actions{
        [model = viewModel] { model->start(); },
        [] { QCoreApplication::quit(); },
    };
    const PhaseBlockView view = makePhaseBlock(phase, actions);
    QWidget *next = view.widget;
    const bool blockHadFocus = block && block->isAncestorOf(QApplication::focusWidget());
    const bool firstBlock = !block;
    if (block) {
        stack->replaceWidget(block, next);
        // Out of the window at once, so that screen readers never find the old block; deleted
        // later because a button of it may be announcing its click right now.
        block->hide();
        block->setParent(nullptr);
        block->deleteLater();
    } else {
        stack->addWidget(next, 0, Qt::AlignHCenter);
    }
    block = next;
    downloadingBlock = view.downloading;
    // Shown now rather than by the layout in a later turn: showing a block is what has screen
    // readers read it out, and the old one is already gone.
    block->show();
    if (auto *message = block->findChild<FailureMessageFrame *>())
        keepOnScreen(*message);
    placeFocus(blockHadFocus);
    if (const QString spoken = spokenText(*block); !firstBlock && !spoken.isEmpty())
        emit announced(spoken);
}

// The user acts where the focus is: on the new block's first button, or, while a block has no
// buttons, on the window itself, so that nothing focused vanishes from under the user.
void ContentView::placeFocus(bool blockHadFocus)
{
    if (QWidget *first = firstButtonOf(*block))
        first->setFocus(Qt::OtherFocusReason);
    else if (blockHadFocus)
        setFocus(Qt::OtherFocusReason);
}

// A long message must not push the buttons off the screen: the message gets the height that
// is left once everything else of the window is on the screen's available area.
void ContentView::keepOnScreen(FailureMessageFrame &message)
{
    const QScreen *shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shownOn)
        return;
    const int titleBar = isVisible() ? frameGeometry().height() - height() : 0;
    const int rest = sizeHint().height() - message.sizeHint().height();
    message.limitHeight(shownOn->availableGeometry().height() - titleBar - rest);
    // The widgets and layouts above the message remember the sizes they were just asked for.
    for (QWidget *inner = &message; inner != this; inner = inner->parentWidget()) {
        inner->updateGeometry();
        if (QLayout *around = inner->parentWidget()->layout())
            around->invalidate();
    }
    layout()->activate();
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A window that grew past the bottom of the screen moves up until its bottom is visible.
    const QScreen *shownOn = screen();
    if (!isWindow() || !isVisible() || !shownOn)
        return;
    const QRect available = shownOn->availableGeometry();
    const QRect frame = frameGeometry();
    if (frame.bottom() > available.bottom())
        move(x(), std::max(available.top(), available.bottom() + 1 - frame.height()) + (y() - frame.y()));
}
