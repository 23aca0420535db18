#include "ui/ContentView.h"

#include "ui/AccessibleRoles.h"
#include "ui/PhaseBlocks.h"
#include "ui/TextStyles.h"
#include "workflow/InstallerViewModel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

ContentView::ContentView(std::shared_ptr<InstallerViewModel> viewModel, QWidget *parent)
    : QWidget(parent), viewModel(std::move(viewModel))
{
    installAccessibleRoles();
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

    auto *heading = new QLabel(tr("tervinola® Installations-Starter"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(textStyles::title2Semibold());
    stack->addWidget(heading, 0, Qt::AlignHCenter);

    connect(this->viewModel.get(), &InstallerViewModel::phaseChanged, this, &ContentView::render);
    render();
}

ContentView::~ContentView() = default;

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        emit appeared();
}

void ContentView::render()
{
    const InstallPhase &phase = viewModel->phase();
    if (const auto *downloading = phase.as<InstallPhase::Downloading>(); downloading && downloadingBlock) {
        downloadingBlock->setProgress(downloading->progress);
        return;
    }

    const PhaseBlockActions actions{
        [model = viewModel] { model->start(); },
        [] { QCoreApplication::quit(); },
    };
    QWidget *next = makePhaseBlock(phase, actions);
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
    downloadingBlock = phase.is<InstallPhase::Downloading>() ? static_cast<DownloadingBlock *>(next) : nullptr;

    // Shown and drawn now, not in a later turn of the event loop: the run goes on to check the
    // signature and to open the package without giving the GUI thread back, and the user must
    // see those blocks meanwhile. Showing a block is also what has screen readers read it out.
    block->show();
    layout()->activate();
    repaint();
}
