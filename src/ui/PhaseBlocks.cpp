/*
 * Builds the widgets for an install phase and connects their buttons to the caller's actions.
 * makePhaseBlock() visits the phase and picks a builder or a bare spinner; the builders share the
 * helpers for translated text, plain labels, columns and buttons. Values are copied out of the
 * phase, so a block does not refer back to it. A downloading block can be updated in place: its
 * setProgress() passes the new value to both bar and label.
 */
#include "ui/PhaseBlocks.h"

#include "shared/Overloaded.h"
#include "ui/AccessibleRoles.h"
#include "ui/FailureMessage.h"
#include "ui/PercentageText.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"
#include "ui/TextStyles.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <variant>

namespace {

// The keys are the German texts themselves, so a key without a translation is shown as it stands.
QString text(const char *key)
{
    return QCoreApplication::translate("PhaseBlocks", key);
}

// Shown verbatim: never interpreted as markup.
QLabel *plainLabel(const QString &content)
{
    auto *label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Creating the layout on the block installs it there, so widgets added to the column become the
// block's children and are deleted with it.
QVBoxLayout *centredColumn(QWidget *block, int spacing)
{
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QPushButton *button(const QString &title, const std::function<void()> &action)
{
    auto *pushButton = new QPushButton(title);
    pushButton->setAutoDefault(false);
    // Reached by Tab on every platform, also on a Mac whose full keyboard access is off.
    pushButton->setFocusPolicy(Qt::StrongFocus);
    // The button keeps its own copy of the action, so the caller's PhaseBlockActions need not live
    // until the click. The action must not be empty, because calling an empty std::function
    // throws.
    QObject::connect(pushButton, &QPushButton::clicked, pushButton, [action] { action(); });
    return pushButton;
}

QWidget *spinnerWithStatus(const char *status)
{
    auto *block = new PhaseBlock;
    QVBoxLayout *column = centredColumn(block, 8);
    column->addWidget(new Spinner, 0, Qt::AlignHCenter);
    column->addWidget(plainLabel(text(status)), 0, Qt::AlignHCenter);
    return block;
}

QWidget *doneBlock(const PhaseBlockActions &actions)
{
    auto *block = new PhaseBlock;
    QVBoxLayout *column = centredColumn(block, 12);
    column->addWidget(new StatusSymbol(StatusSymbol::Kind::success), 0, Qt::AlignHCenter);
    column->addWidget(plainLabel(text("Das Installationsprogramm wurde gestartet.")), 0, Qt::AlignHCenter);
    QLabel *hint = plainLabel(text("Sie können dieses Fenster jetzt schließen."));
    hint->setFont(textStyles::caption());
    textStyles::makeSecondary(*hint);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    column->addWidget(button(text("Schließen"), actions.close), 0, Qt::AlignHCenter);
    return block;
}

QWidget *failedBlock(const QString &message, const PhaseBlockActions &actions)
{
    auto *block = new PhaseBlock;
    QVBoxLayout *column = centredColumn(block, 12);
    column->addWidget(new StatusSymbol(StatusSymbol::Kind::failure), 0, Qt::AlignHCenter);
    column->addWidget(new FailureMessageFrame(message), 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(button(text("Erneut versuchen"), actions.retry), 0, Qt::AlignVCenter);
    buttons->addWidget(button(text("Schließen"), actions.close), 0, Qt::AlignVCenter);
    column->addLayout(buttons);
    // addLayout() takes no alignment, so the row is centred in a second step; without it the
    // buttons would stretch across the column.
    column->setAlignment(buttons, Qt::AlignHCenter);
    return block;
}

} // namespace

DownloadBar::DownloadBar()
{
    // Ten thousand steps let the bar move by a hundredth of a percent: 0.1234 becomes 1234.
    setRange(0, 10000);
    setTextVisible(false);
    setFixedWidth(280);
    // The leading :: is needed because QProgressBar has a text() member that hides the helper.
    setAccessibleName(::text("Downloadfortschritt"));
}

void DownloadBar::setProgress(double progress)
{
    // Kept unclamped, so progress() returns exactly what was passed in, even when the bar shows
    // something else.
    trueProgress = progress;
    // The bar never looks empty, and a value past the end shows it full; the label tells the
    // true number.
    const double shown = std::isnan(progress) ? 0.02 : std::clamp(progress, 0.02, 1.0);
    // 0.001 is raised to 0.02 and gives 200, and 1.5 gives 10000. NaN is sorted out before the
    // clamp, which would let it through to lround().
    setValue(int(std::lround(shown * maximum())));
}

DownloadingBlock::DownloadingBlock(double progress)
{
    QVBoxLayout *column = centredColumn(this, 8);
    column->addWidget(plainLabel(text("Installationsdatei wird geladen …")), 0, Qt::AlignHCenter);

    bar = new DownloadBar;
    column->addWidget(bar, 0, Qt::AlignHCenter);

    percentage = plainLabel(QString());
    percentage->setFont(textStyles::caption());
    textStyles::makeSecondary(*percentage);
    hideFromScreenReaders(*percentage); // the bar reads the number
    column->addWidget(percentage, 0, Qt::AlignHCenter);

    // Comes last because it writes to both the bar and the label, which must exist by then.
    setProgress(progress);
}

void DownloadingBlock::setProgress(double progress)
{
    bar->setProgress(progress);
    percentage->setText(percentageText(progress));
}

// The search goes through the block's descendants and gives null when there is no button. In the
// failed block the retry button is added to the row before the close button, so it is the one
// found.
QWidget *firstButtonOf(const QWidget &block)
{
    return block.findChild<QPushButton *>();
}

// The widget is returned without a parent, so the caller has to take ownership of it. For a
// download both pointers name the same object, and `downloading` dangles once the widget is
// deleted.
PhaseBlockView makePhaseBlock(const InstallPhase &phase, const PhaseBlockActions &actions)
{
    return std::visit(Overloaded{
                          [](const InstallPhase::Idle &) { return PhaseBlockView{new Spinner}; },
                          [](const InstallPhase::Downloading &downloading) {
                              auto *block = new DownloadingBlock(downloading.progress);
                              return PhaseBlockView{block, block};
                          },
                          [](const InstallPhase::Verifying &) {
                              return PhaseBlockView{spinnerWithStatus("Signatur wird geprüft …")};
                          },
                          [](const InstallPhase::Launching &) {
                              return PhaseBlockView{spinnerWithStatus("Installationsprogramm wird gestartet …")};
                          },
                          [&actions](const InstallPhase::Done &) { return PhaseBlockView{doneBlock(actions)}; },
                          [&actions](const InstallPhase::Failed &failed) {
                              return PhaseBlockView{failedBlock(failed.message, actions)};
                          },
                      },
                      phase.value());
}
