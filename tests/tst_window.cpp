// The window, offscreen: the block each phase shows, long messages, the percentage, what a screen
// reader and the keyboard reach, announcements, the spinner while the checker runs, retry and the
// two ways to quit, the icon, and the first run started when the window appears.

#include "TestEnvironment.h"
#include "TestHttpsServer.h"
#include "TestMain.h"
#include "Wait.h"
#include "ui/ContentView.h"
#include "ui/GermanPlatformTexts.h"
#include "ui/PercentageText.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"
#include "ui/TervinolaInstallHelperApp.h"
#include "ui/TextStyles.h"
#include "workflow/InstallerViewModel.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <limits>
#include <map>

namespace {

// What a screen reader reads of a widget tree: every named element, depth first.
void readAloud(QAccessibleInterface *element, QStringList &out)
{
    // Qt may return no interface for a widget or a child index; such an element simply adds
    // nothing.
    if (!element)
        return;
    const QString name = element->text(QAccessible::Name);
    // An element without a name is left out, but its children are still visited, so plain
    // containers do not hide what they hold.
    if (!name.isEmpty()) {
        QString line = name;
        // Elements with a value get it appended as a whole number, for example
        // "Downloadfortschritt = 50".
        if (QAccessibleValueInterface *value = element->valueInterface())
            line += QStringLiteral(" = %1").arg(value->currentValue().toInt());
        out << line;
    }
    for (int i = 0; i < element->childCount(); ++i)
        readAloud(element->child(i), out);
}

QStringList readAloud(QWidget *widget)
{
    QStringList out;
    readAloud(QAccessible::queryAccessibleInterface(widget), out);
    return out;
}

// The visible texts of a block, top to bottom.
QStringList texts(QWidget *block)
{
    QStringList out;
    // findChildren() leaves out the block itself, which may be the very element to report, such as
    // a lone spinner; hence the prepend.
    QList<QWidget *> found = block->findChildren<QWidget *>();
    found.prepend(block);
    // By height, and in the order found where two stand at the same height (a multimap keeps
    // the order of equal keys).
    std::multimap<int, QWidget *> widgets;
    // Window coordinates make widgets in different nested containers comparable; y() alone would
    // be relative to each one's parent.
    for (QWidget *widget : found)
        widgets.emplace(widget->mapTo(block->window(), QPoint()).y(), widget);
    // Widgets of other kinds, such as containers and scroll areas, match no branch and leave no
    // entry.
    for (const auto &[top, widget] : widgets) {
        if (auto *label = qobject_cast<QLabel *>(widget))
            out << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            out << "[" + button->text() + "]";
        else if (qobject_cast<QProgressBar *>(widget))
            out << "<bar>";
        else if (qobject_cast<Spinner *>(widget))
            out << "<spinner>";
        else if (auto *symbol = qobject_cast<StatusSymbol *>(widget))
            out << (symbol->kind() == StatusSymbol::Kind::success ? "<checkmark>" : "<xmark>");
    }
    return out;
}

// The role of the first element that screen readers read by this name.
QAccessible::Role roleOf(QAccessibleInterface *element, const QString &name)
{
    if (!element)
        return QAccessible::NoRole;
    // The element itself is compared before its children. NoRole doubles as "not found", which
    // lets the search go on with the next child.
    if (element->text(QAccessible::Name) == name)
        return element->role();
    for (int i = 0; i < element->childCount(); ++i)
        if (const QAccessible::Role role = roleOf(element->child(i), name); role != QAccessible::NoRole)
            return role;
    return QAccessible::NoRole;
}

// The title must match exactly; the result is null when the block has no such button.
QPushButton *button(QWidget *block, const QString &title)
{
    for (QPushButton *candidate : block->findChildren<QPushButton *>())
        if (candidate->text() == title)
            return candidate;
    return nullptr;
}

// Mixes the hard cases for wrapping: a line break of its own, a sentence repeated four times, and
// 120 wide letters without a blank, which fit the width only if the line may break inside a word.
const QString longMessage =
    QStringLiteral("Die Signaturprüfung ist fehlgeschlagen:\n") + QString(20, u'x') + QStringLiteral(" ")
    + QStringLiteral("Ein sehr langer Bericht, der weit über dreihundertsechzig Punkte hinausgeht und daher "
                     "umbrechen muss, ohne abgeschnitten zu werden. ")
          .repeated(4)
    + QString(120, u'W');

// Counts the events of one type that reach the objects it filters.
struct EventCounter : QObject {
    explicit EventCounter(QEvent::Type type) : type(type) {}
    // Returning false lets the event go on to its object, so counting does not change what is
    // being watched.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison yields 0 or 1, so only events of the wanted type raise the count.
        count += event->type() == type;
        return false;
    }
    const QEvent::Type type;
    int count = 0;
};

} // namespace

// The order of the members matters: the model is built from place, and destruction runs the other
// way, so the view goes before the model and the model before place.
class Window : public QObject {
    Q_OBJECT

    TestPlace place;
    // Runs started here fail at once: nothing listens on port 9.
    std::shared_ptr<InstallerViewModel> model =
        InstallerViewModel::create(place.environment(QUrl("https://127.0.0.1:9/pkg"), {}));
    // Null until initTestCase() has installed the German texts and builds the window.
    std::unique_ptr<ContentView> view;

    // Deferred deletions have to be sent explicitly, since processEvents() called from a test
    // function does not carry them out. Otherwise widgets of a replaced block could still turn up
    // in findChildren(). The second call lets layout and resizing settle before a test measures
    // anything.
    void show(const InstallPhase &phase)
    {
        view->showPhase(phase);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // The title of the button that has the window's keyboard focus, or what else has it.
    QString focused() const
    {
        // For a window this gives the child that holds its focus even while the window is not the
        // active one, so the answer does not depend on the desktop.
        const QWidget *widget = view->focusWidget();
        if (const auto *pushButton = qobject_cast<const QPushButton *>(widget))
            return pushButton->text();
        return widget ? QStringLiteral("<%1>").arg(widget->metaObject()->className()) : QStringLiteral("<none>");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(installGermanPlatformTexts(*QCoreApplication::instance()));
        view = std::make_unique<ContentView>(model);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    // Runs after every test and every data row. A run still going would set phases on the shared
    // window in the middle of the next test.
    void cleanup()
    {
        WAIT_UNTIL(!model->isRunActive(), std::chrono::seconds(20), QStringLiteral("the end of a run a test began"));
    }

    // A spacing of -1 means that the block has no spacing to check; picture becomes part of the
    // name of the saved image.
    void blocks_data()
    {
        QTest::addColumn<InstallPhase>("phase");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<QString>("picture");

        QTest::newRow("idle") << InstallPhase::idle() << QStringList{"<spinner>"} << -1 << "idle";
        QTest::newRow("downloading") << InstallPhase::downloading(0.29)
                                     << QStringList{"Installationsdatei wird geladen …", "<bar>", "28\u00A0%"} << 8
                                     << "downloading";
        QTest::newRow("verifying") << InstallPhase::verifying() << QStringList{"<spinner>", "Signatur wird geprüft …"}
                                   << 8 << "verifying";
        QTest::newRow("launching") << InstallPhase::launching()
                                   << QStringList{"<spinner>", "Installationsprogramm wird gestartet …"} << 8
                                   << "launching";
        QTest::newRow("done") << InstallPhase::done()
                              << QStringList{"<checkmark>", "Das Installationsprogramm wurde gestartet.",
                                             "Sie können dieses Fenster jetzt schließen.", "[Schließen]"}
                              << 12 << "done";
        QTest::newRow("failed, shown verbatim, never as markup")
            << InstallPhase::failed(QStringLiteral("Download fehlgeschlagen: <b>Verbindung</b> verweigert"))
            << QStringList{"<xmark>", "Download fehlgeschlagen: <b>Verbindung</b> verweigert", "[Erneut versuchen]",
                           "[Schließen]"}
            << 12 << "failed";
        QTest::newRow("failed, long message")
            << InstallPhase::failed(longMessage)
            << QStringList{"<xmark>", longMessage, "[Erneut versuchen]", "[Schließen]"} << 12 << "failed-long";
    }

    void blocks()
    {
        QFETCH(InstallPhase, phase);
        QFETCH(QStringList, expected);
        QFETCH(int, spacing);
        QFETCH(QString, picture);

        show(phase);
        QWidget *block = view->phaseBlock();
        QCOMPARE(texts(block), expected);
        // The cast is unchecked, so the condition also keeps the idle row from using a layout that
        // its block need not have.
        if (spacing >= 0)
            QCOMPARE(static_cast<QBoxLayout *>(block->layout())->spacing(), spacing);

        // Heading above the block, 20 apart, inside 32-point margins; at least 420 × 220.
        auto *stack = static_cast<QBoxLayout *>(block->parentWidget()->layout());
        QCOMPARE(stack->spacing(), 20);
        QCOMPARE(stack->contentsMargins(), QMargins(32, 32, 32, 32));
        QVERIFY(view->width() >= 420 && view->height() >= 220);
        // The window has exactly the size its content asks for, and equal minimum and maximum
        // sizes keep the user from changing it.
        QCOMPARE(view->size(), view->sizeHint());
        QCOMPARE(view->minimumSize(), view->maximumSize()); // the window follows its content
        auto *heading = block->parentWidget()->findChild<QLabel *>();
        QCOMPARE(heading->text(), QStringLiteral("tervinola® Installations-Starter"));
        QVERIFY(heading->font().weight() == QFont::DemiBold
                && heading->font().pointSizeF() > QApplication::font().pointSizeF());

        // For blocks without symbols or bars these loops do nothing, which lets one body serve all
        // phases.
        for (auto *symbol : block->findChildren<StatusSymbol *>())
            QCOMPARE(symbol->height(), 36);
        for (auto *bar : block->findChildren<QProgressBar *>())
            QCOMPARE(bar->width(), 280);
        for (auto *label : block->findChildren<QLabel *>()) {
            // With Qt's automatic text format a message containing <b> would be shown as markup
            // and its tags would vanish.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(label->width() <= 360);
            // A wrapped label must be at least as tall as its text needs at the width it got, or
            // its last lines would be cut off.
            QVERIFY(label->height() >= label->heightForWidth(label->width()) || !label->wordWrap());
        }

        // The images are not compared with anything; they lie in the build folder for a person to
        // look at.
        const QString file = QDir(QStringLiteral(QT_TESTCASE_BUILDDIR)).filePath("window-" + picture + ".png");
        QVERIFY(view->grab().save(file));
    }

    void aLongMessageWrapsAndTheWindowGrows()
    {
        show(InstallPhase::failed(QStringLiteral("kurz")));
        const QSize small = view->size();
        show(InstallPhase::failed(longMessage));
        auto *message = view->phaseBlock()->findChildren<QLabel *>().first();
        // The message takes the full 360 it is allowed. With a margin of 32 on either side the
        // window becomes 424 wide, just above its minimum of 420, which the short message leaves
        // in force.
        QCOMPARE(message->width(), 360);
        QVERIFY(message->height() > 8 * message->fontMetrics().height());
        QVERIFY(view->height() > small.height());
        QCOMPARE(view->width(), 360 + 2 * 32);
        QCOMPARE(small.width(), 420);
        // Going back to a small block must shrink the window again, so its size may not only grow.
        show(InstallPhase::verifying());
        QCOMPARE(view->size(), QSize(420, 220));
    }

    // Label and bar follow different rules: the label truncates toward zero and has no upper bound
    // at 100, while the bar counts in ten-thousandths and stays between 200 and 10000.
    void percentage_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("barPerTenThousand");

        QTest::newRow("0") << 0.0 << "0\u00A0%" << 200;
        // 1.5 percent: the label drops the fraction, while the bar's 150 is lifted to its floor of
        // 200.
        QTest::newRow("0.015") << 0.015 << "1\u00A0%" << 200;
        // 0.29 * 100 is 28.999999999999996 in double precision, so truncating gives 28, not 29.
        // The next row gives 57 for the same reason, while the bar still lands on 2900 and 5800.
        QTest::newRow("29 of 100") << 29.0 / 100.0 << "28\u00A0%" << 2900;
        QTest::newRow("58 of 100") << 58.0 / 100.0 << "57\u00A0%" << 5800;
        QTest::newRow("0.999") << 0.999 << "99\u00A0%" << 9990;
        QTest::newRow("1") << 1.0 << "100\u00A0%" << 10000;
        QTest::newRow("more than announced") << 1.05 << "105\u00A0%" << 10000;
        // -1.5 becomes -1; rounding down would give -2.
        QTest::newRow("negative truncates toward zero") << -0.015 << "-1\u00A0%" << 200;
        // A value that has no whole number is shown as a dash. The bar still needs a position: the
        // floor for NaN, the full length for infinity.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "–\u00A0%" << 200;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "–\u00A0%" << 10000;
        // 1e17 is 1e19 percent, above the 64-bit limit of about 9.22e18; converting it to a signed
        // 64-bit integer would be undefined, so the label falls back to the dash.
        QTest::newRow("beyond 64 bits") << 1e17 << "–\u00A0%" << 10000;
        // The product is 2^63 - 1024. Doubles of this size are 1024 apart, so this is the last one
        // that still fits into a signed 64-bit integer.
        QTest::newRow("largest below 2^63") << 92233720368547748.0 << "9223372036854774784\u00A0%" << 10000;
    }

    void percentage()
    {
        QFETCH(double, progress);
        QFETCH(QString, label);
        QFETCH(int, barPerTenThousand);

        QCOMPARE(percentageText(progress), label);
        // Makes sure that a downloading block is already there, whose address can then be compared
        // after the progress has changed.
        show(InstallPhase::downloading(0.5));
        QWidget *block = view->phaseBlock();
        show(InstallPhase::downloading(progress));
        QCOMPARE(view->phaseBlock(), block); // while downloading only the bar and the label change
        QCOMPARE(block->findChild<QProgressBar *>()->value(), barPerTenThousand);
        // The percentage stands lowest in the block and is therefore the last of its texts.
        QCOMPARE(texts(block).last(), label);
    }

    void screenReadersReadEveryElement_data()
    {
        QTest::addColumn<InstallPhase>("phase");
        QTest::addColumn<QStringList>("expected");
        // The window's name (its title) first, then the heading; the percentage once, by the bar.
        const QString window = QGuiApplication::applicationDisplayName();
        const QString heading = QStringLiteral("tervinola® Installations-Starter");
        QTest::newRow("idle") << InstallPhase::idle() << QStringList{window, heading, "Bitte warten"};
        QTest::newRow("downloading") << InstallPhase::downloading(
            0.5) << QStringList{window, heading, "Installationsdatei wird geladen …", "Downloadfortschritt = 50"};
        // The bar is drawn at its floor of 200, which would be 2 percent, yet the value read aloud
        // is the true one, truncated to 1.
        QTest::newRow("downloading, below the bar's floor")
            << InstallPhase::downloading(0.015)
            << QStringList{window, heading, "Installationsdatei wird geladen …", "Downloadfortschritt = 1"};
        QTest::newRow("verifying") << InstallPhase::verifying()
                                   << QStringList{window, heading, "Bitte warten", "Signatur wird geprüft …"};
        QTest::newRow("done") << InstallPhase::done()
                              << QStringList{window,
                                             heading,
                                             "Erfolgreich",
                                             "Das Installationsprogramm wurde gestartet.",
                                             "Sie können dieses Fenster jetzt schließen.",
                                             "Schließen"};
        QTest::newRow("failed") << InstallPhase::failed(QStringLiteral("Kaputt."))
                                << QStringList{window, heading, "Fehler", "Kaputt.", "Erneut versuchen", "Schließen"};
    }

    void screenReadersReadEveryElement()
    {
        QFETCH(InstallPhase, phase);
        QFETCH(QStringList, expected);
        show(phase);
        QCOMPARE(readAloud(view.get()), expected);
        // In every row expected[1] is the heading, right after the window's name.
        QCOMPARE(roleOf(QAccessible::queryAccessibleInterface(view.get()), expected[1]), QAccessible::Heading);
        // A block of several elements is an alert, which screen readers read out when it shows.
        const QAccessibleInterface *block = QAccessible::queryAccessibleInterface(view->phaseBlock());
        // The idle block consists of the spinner alone and so has the role of an animation.
        QCOMPARE(block->role(), phase.is<InstallPhase::Idle>() ? QAccessible::Animation : QAccessible::AlertMessage);
    }

    // A report of thousands of lines must not push the buttons off the screen: the message
    // scrolls inside its frame, and a screen reader still gets all of it.
    void aVeryLongMessageScrollsAndTheButtonsStayOnScreen()
    {
        QStringList lines;
        for (int i = 1; i <= 3000; ++i)
            lines << QStringLiteral("Zeile %1 des Berichts der Signaturprüfung").arg(i);
        const QString message = lines.join(u'\n');
        show(InstallPhase::failed(message));

        const QRect available = view->screen()->availableGeometry();
        // The frame geometry includes the title bar, which has to fit on the screen as well.
        QVERIFY2(view->frameGeometry().height() <= available.height(), qPrintable(QString::number(view->height())));
        QVERIFY(available.contains(view->frameGeometry()));
        for (const QString &title : {QStringLiteral("Erneut versuchen"), QStringLiteral("Schließen")}) {
            QPushButton *pushButton = button(view->phaseBlock(), title);
            // The button's rectangle is brought into window coordinates, because its own position
            // is relative to its parent.
            const QRect inWindow(pushButton->mapTo(view.get(), QPoint()), pushButton->size());
            QVERIFY2(view->rect().contains(inWindow), qPrintable(title));
        }
        auto *frame = view->phaseBlock()->findChild<QScrollArea *>();
        QVERIFY(frame->verticalScrollBar()->isVisible());
        QVERIFY(frame->width() <= 360);
        // contains() on a string list compares whole entries, so the message must arrive uncut and
        // as one element.
        QVERIFY(readAloud(view.get()).contains(message));
        QVERIFY(view->grab().save(QDir(QStringLiteral(QT_TESTCASE_BUILDDIR)).filePath("window-failed-very-long.png")));

        // The same window with a short message: no scroll bar, the size of the message alone.
        show(InstallPhase::failed(QStringLiteral("kurz")));
        // Fetched again because show() may have deleted the block that the earlier frame belonged
        // to.
        frame = view->phaseBlock()->findChild<QScrollArea *>();
        QVERIFY(!frame->verticalScrollBar()->isVisible());
        // Equal sizes mean that the frame adds neither border nor padding around a message that
        // fits.
        QCOMPARE(frame->size(), frame->widget()->size());
        QCOMPARE(view->size(), QSize(420, 220));
    }

    // Focus is where the user acts: on the first button when a block with buttons appears;
    // Tab and Shift+Tab move between the buttons and nothing else.
    void theKeyboardReachesEveryButton_data()
    {
        QTest::addColumn<InstallPhase>("phase");
        QTest::addColumn<QStringList>("tabOrder");
        QTest::newRow("done") << InstallPhase::done() << QStringList{"Schließen"};
        QTest::newRow("failed") << InstallPhase::failed(QStringLiteral("Kaputt."))
                                << QStringList{"Erneut versuchen", "Schließen"};
    }

    void theKeyboardReachesEveryButton()
    {
        QFETCH(InstallPhase, phase);
        QFETCH(QStringList, tabOrder);
        // Passing through idle makes the phase under test appear as a new block, which is the
        // moment when the focus is set.
        show(InstallPhase::idle());
        show(phase);
        QCOMPARE(focused(), tabOrder.first());
        // Focus starts on entry 0, so after i presses it is on i modulo the number of buttons.
        // With two buttons that gives 1, then 0 again; with one button it stays where it is.
        for (qsizetype i = 1; i <= tabOrder.size(); ++i) {
            QTest::keyClick(view->focusWidget(), Qt::Key_Tab);
            QCOMPARE(focused(), tabOrder[i % tabOrder.size()]);
        }
        // The first Shift+Tab goes from the first button round to the last, and from there back to
        // the first.
        for (qsizetype i = tabOrder.size() - 1; i >= 0; --i) {
            QTest::keyClick(view->focusWidget(), Qt::Key_Backtab);
            QCOMPARE(focused(), tabOrder[i]);
        }
    }

    // Space presses the focused "Erneut versuchen"; during the run the window keeps the focus,
    // and when the run fails again the new block's first button has it once more.
    void aRetryThatFailsAgainKeepsTheFocusOnRetry()
    {
        show(InstallPhase::failed(QStringLiteral("Kaputt.")));
        QCOMPARE(focused(), QStringLiteral("Erneut versuchen"));
        // Created after the failed phase is shown and before the key press, so that the list holds
        // the new run from its first phase on and nothing older.
        PhaseRecorder recorder(*model);

        QTest::keyClick(view->focusWidget(), Qt::Key_Space);

        // Checked without waiting: the run must have begun by the time the key press returns.
        QCOMPARE(describe(recorder.phases), QStringList{"downloading(0)"});
        QCOMPARE(view->focusWidget(), view.get());
        QVERIFY(recorder.waitForRunEnd()); // nothing listens there: failed again
        QVERIFY(describe(recorder.phases.last()).startsWith("failed("));
        QCOMPARE(focused(), QStringLiteral("Erneut versuchen"));
    }

    // The platform's close-window command closes the window as its close control does, in
    // every phase.
    void theCloseShortcutClosesTheWindow_data()
    {
        QTest::addColumn<InstallPhase>("phase");
        QTest::newRow("idle") << InstallPhase::idle();
        QTest::newRow("downloading") << InstallPhase::downloading(0.3);
        QTest::newRow("verifying") << InstallPhase::verifying();
        QTest::newRow("done") << InstallPhase::done();
        QTest::newRow("failed") << InstallPhase::failed(QStringLiteral("Kaputt."));
    }

    void theCloseShortcutClosesTheWindow()
    {
        QFETCH(InstallPhase, phase);
        // Closing the last window would otherwise make Qt ask the application to quit, while later
        // tests still need it, one of them running exec() itself.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // A guard rather than code at the end, because a failed QCOMPARE or QVERIFY returns early
        // and the next row needs the shared window back on screen.
        const auto reopen = qScopeGuard([this] {
            QGuiApplication::setQuitOnLastWindowClosed(true);
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        });
        show(phase);
        // Qt triggers a window's shortcuts only while that window is active.
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        EventCounter counter(QEvent::Close);
        view->installEventFilter(&counter); // Qt drops the filter with the counter

        QTest::keySequence(view.get(), QKeySequence(QKeySequence::Close));

        QCOMPARE(counter.count, 1); // the same close event as the title bar's control sends
        QVERIFY(!view->isVisible());
    }

    // Each new block is announced once, with what it says; progress within the downloading
    // block is not a new block.
    void eachNewBlockIsAnnouncedOnce()
    {
        // Idle comes before the spy, so its own announcement is not counted and the first
        // downloading phase is sure to be a new block.
        show(InstallPhase::idle());
        QSignalSpy announced(view.get(), &ContentView::announced);
        // Six phases, but five announcements: the second downloading phase only moves the bar.
        for (const InstallPhase &phase :
             {InstallPhase::downloading(0.1), InstallPhase::downloading(0.2), InstallPhase::verifying(),
              InstallPhase::launching(), InstallPhase::done(), InstallPhase::failed(QStringLiteral("Kaputt."))})
            show(phase);
        QStringList texts;
        for (const QList<QVariant> &arguments : announced)
            texts << arguments.first().toString();
        // The downloading text ends with the bar's name and leaves out the percentage, which
        // changes all the time.
        QCOMPARE(texts, (QStringList{"Installationsdatei wird geladen …\nDownloadfortschritt",
                                     "Signatur wird geprüft …", "Installationsprogramm wird gestartet …",
                                     "Erfolgreich\nDas Installationsprogramm wurde gestartet.\nSie können dieses "
                                     "Fenster jetzt schließen.",
                                     "Fehler\nKaputt."}));
    }

    // Every text reaches 4.5 : 1 against the window, measured on the rendered window, in a
    // light and a dark palette; the dimmed texts still stand back from the others.
    void everyTextIsReadable_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light") << QColor(0xEF, 0xEF, 0xEF) << QColor(Qt::black);
        QTest::newRow("dark") << QColor(0x1E, 0x1E, 0x1E) << QColor(0xDF, 0xDF, 0xDF);
    }

    void everyTextIsReadable()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        const QPalette original = QApplication::palette();
        // The palette belongs to the whole application, so it has to be put back even when a check
        // returns early.
        const auto restore = qScopeGuard([original] { QApplication::setPalette(original); });
        QPalette palette = original;
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        QApplication::setPalette(palette);

        for (const InstallPhase &phase : {InstallPhase::downloading(0.42), InstallPhase::done(),
                                          InstallPhase::failed(QStringLiteral("Kaputt und nicht zu retten."))}) {
            // Going through idle has the block built anew under the palette now in force.
            show(InstallPhase::idle());
            show(phase);
            const QImage picture = view->grab().toImage();
            // This pixel lies within the 32-point margin, where no text is drawn.
            const QColor background = picture.pixelColor(2, 2);
            QCOMPARE(background, window);
            QList<QPair<QString, double>> measured;
            for (QLabel *label : view->findChildren<QLabel *>()) {
                if (label->text().isEmpty() || !label->isVisible())
                    continue;
                const QRect area(label->mapTo(view.get(), QPoint()), label->size());
                // Smoothed edges of letters blend into the background, so the strongest contrast
                // in the label's area comes closest to the colour of the text. 1 is the ratio of
                // two equal colours.
                double strongest = 1;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x)
                        strongest =
                            std::max(strongest, textStyles::contrastRatio(picture.pixelColor(x, y), background));
                QVERIFY2(strongest >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(label->text()).arg(strongest)));
                measured << qMakePair(label->text(), strongest);
            }
            const auto dimmed = [](const QString &label) {
                return label.endsWith(u'%') || label == QStringLiteral("Sie können dieses Fenster jetzt schließen.");
            };
            // The start values lie at or outside the range of the ratio, which runs from 1 to 21.
            // A block without dimmed texts, like the failed one, keeps the 0 and passes the
            // comparison below.
            double strongestDimmed = 0, weakestOther = 21;
            // The conditional on the left selects the variable that is assigned, so each label
            // updates only the extreme of its own group.
            for (const auto &[label, ratio] : measured)
                (dimmed(label) ? strongestDimmed : weakestOther) =
                    dimmed(label) ? std::max(strongestDimmed, ratio) : std::min(weakestOther, ratio);
            QVERIFY2(strongestDimmed < weakestOther, qPrintable(describe(phase)));
        }
    }

    // The checker may take seconds; the window meanwhile keeps drawing: the spinner turns.
    void theSpinnerTurnsWhileTheCheckerRuns()
    {
        TestHttpsServer server;
        server.route("/pkg", {.body = packageBytes(50000)});
        StandInChecker checker(QStringLiteral("slow.sh"));
        // The check has to outlast the 2.5 seconds granted below for the paints. At about twelve
        // steps a second five paints take less than half a second, which leaves room for a slow
        // machine.
        checker.set(QStringLiteral("seconds"), "3");
        TestPlace here;
        auto checking = InstallerViewModel::create(here.environment(server.url("/pkg"), checker.path()));
        ContentView window(checking);
        window.show();
        checking->start();
        WAIT_UNTIL(checking->phase().is<InstallPhase::Verifying>(), std::chrono::seconds(20),
                   QStringLiteral("the signature check"));

        auto *spinner = window.phaseBlock()->findChild<Spinner *>();
        // Guards the filter and the wait below against a block without a spinner.
        QVERIFY(spinner);
        EventCounter counter(QEvent::Paint);
        spinner->installEventFilter(&counter); // Qt drops the filter with whichever goes first
        // About twelve steps a second; a GUI thread blocked by the checker paints none.
        WAIT_UNTIL(counter.count >= 5, std::chrono::milliseconds(2500),
                   QStringLiteral("five paints of the spinner during the check"));
        // Still in the same phase, so the paints counted fell within the check and not after it.
        QVERIFY(checking->phase().is<InstallPhase::Verifying>());
        // Done while the spinner surely exists: the end of the check replaces its block.
        spinner->removeEventFilter(&counter);
        // Server, checker and folder are local to this test and have to stay until the run no
        // longer uses them.
        WAIT_UNTIL(!checking->isRunActive(), std::chrono::seconds(20), QStringLiteral("the end of the run"));
    }

    void retryStartsANewRunAtOnce()
    {
        show(InstallPhase::failed(QStringLiteral("Kaputt.")));
        PhaseRecorder recorder(*model);
        QTest::mouseClick(button(view->phaseBlock(), QStringLiteral("Erneut versuchen")), Qt::LeftButton);

        QCOMPARE(describe(recorder.phases), QStringList{"downloading(0)"});
        QCOMPARE(texts(view->phaseBlock()), (QStringList{"Installationsdatei wird geladen …", "<bar>", "0\u00A0%"}));
        // The bar's floor again: at 0 percent it already shows 200 of 10000.
        QCOMPARE(view->phaseBlock()->findChild<QProgressBar *>()->value(), 200);
        QVERIFY(recorder.waitForRunEnd()); // and the run really ran: nothing listens there
        QVERIFY(describe(recorder.phases.last()).startsWith("failed(Download fehlgeschlagen: "));
    }

    void bothCloseButtonsQuit_data()
    {
        QTest::addColumn<InstallPhase>("phase");
        QTest::newRow("done") << InstallPhase::done();
        QTest::newRow("failed") << InstallPhase::failed(QStringLiteral("Kaputt."));
    }

    void bothCloseButtonsQuit()
    {
        QFETCH(InstallPhase, phase);
        show(phase);
        QPushButton *close = button(view->phaseBlock(), QStringLiteral("Schließen"));
        QVERIFY(close);
        // The click is queued before exec() and happens inside it, since quitting has no effect
        // before an event loop runs. With the button as context the call is dropped should the
        // button be deleted first.
        QTimer::singleShot(0, close, [close] { QTest::mouseClick(close, Qt::LeftButton); });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        bool timedOut = false;
        // Without this a button that does not quit would leave the test hanging in exec(). The
        // exit code and the flag both tell this end from a proper quit.
        connect(&watchdog, &QTimer::timeout, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        watchdog.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
    }

    // Once the window has shown its first frame.
    void theWindowCarriesTheProgramsIcon()
    {
#ifdef Q_OS_MACOS
        QSKIP("macOS shows the bundle's icon set, not a window icon");
#endif
        TestPlace here; // a run against nothing, which the icon does not care about
        TervinolaInstallHelperApp app(here.environment(QUrl("https://127.0.0.1:9/pkg"), {}));
        app.showWindow();
        // Hides the member of the same name: from here on view is the application's own window,
        // not the shared one.
        ContentView *view = app.window();
        // The icon may arrive only after the window is shown, so its sizes are polled for.
        WAIT_UNTIL(!view->windowIcon().availableSizes().isEmpty(), std::chrono::seconds(10),
                   QStringLiteral("the window icon"));
        const QList<QSize> sizes = view->windowIcon().availableSizes();
        for (int size : {16, 24, 32, 48, 64, 128})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        // Drawn, not blank: the middle of the icon is the package's green.
        const QImage icon = view->windowIcon().pixmap(QSize(64, 64)).toImage();
        QCOMPARE(icon.size(), QSize(64, 64));
        QVERIFY(qGreen(icon.pixel(20, 48)) > 150 && qRed(icon.pixel(20, 48)) < 100);
        // The application and the folder are destroyed at the end of this function, so the run has
        // to be over by then.
        WAIT_UNTIL(!app.installerViewModel()->isRunActive(), std::chrono::seconds(20), QStringLiteral("the run's end"));
    }

    // Content that the platform does not put on screen appears all the same, a moment later.
    void contentNotOnScreenAppearsAllTheSame()
    {
        ContentView hidden(InstallerViewModel::create(place.environment({}, {})));
        // Qt then treats the widget as shown but puts no window on the screen, so the signal
        // cannot depend on a first frame.
        hidden.setAttribute(Qt::WA_DontShowOnScreen);
        QSignalSpy appeared(&hidden, &ContentView::appeared);
        hidden.show();
        // The signal must not come from within show() itself.
        QCOMPARE(appeared.size(), 0);
        // Four times the regular delay leaves room for a slow machine; wait() returns as soon as
        // the signal comes.
        QVERIFY(appeared.wait(int(appearanceWait.count()) * 4));
        QCOMPARE(appeared.size(), 1);
    }

    // The run starts when the window is first on screen, and that first frame already shows
    // the downloading block at 0, laid out.
    void theAppStartsTheWorkflowWhenTheWindowAppears()
    {
        TestPlace here; // a run of the application's own view model, against nothing
        TervinolaInstallHelperApp app(here.environment(QUrl("https://127.0.0.1:9/pkg"), {}));
        QVERIFY(!app.installerViewModel()); // no model before the content is first built
        // What the window's first frame shows, and whether the run had begun by then.
        struct FirstFrame : QObject {
            // Must be set before the filter is installed, because the first paint uses it without
            // a check.
            std::shared_ptr<InstallerViewModel> model;
            QStringList shown;
            QSize blockSize;
            bool running = false;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                // The cast holds because the filter is installed on the window alone and not on
                // its children.
                auto *view = static_cast<ContentView *>(watched);
                // Once shown is filled, later paints no longer overwrite what the first one found.
                if (event->type() == QEvent::Paint && shown.isEmpty()) {
                    shown = texts(view->phaseBlock());
                    blockSize = view->phaseBlock()->size();
                    running = model->isRunActive();
                }
                return false;
            }
        } firstFrame;
        app.showWindow();
        const std::shared_ptr<InstallerViewModel> started = app.installerViewModel();
        QVERIFY(started);
        firstFrame.model = started;
        // Installed before this test turns the event loop, on which painting depends, so the first
        // frame is not missed.
        app.window()->installEventFilter(&firstFrame);
        WAIT_UNTIL(!firstFrame.shown.isEmpty(), std::chrono::seconds(5), QStringLiteral("the first frame"));
        QCOMPARE(firstFrame.shown,
                 (QStringList{"Installationsdatei wird geladen …", "<bar>", QStringLiteral("0\u00A0%")}));
        // The bar alone is 280 wide; a block not yet laid out when first painted would fail here.
        QVERIFY(firstFrame.blockSize.width() >= 280);
        QVERIFY(firstFrame.running);
        // Nothing listens at the location, so the run ends in the failed block.
        WAIT_UNTIL(!started->isRunActive(), std::chrono::seconds(20), QStringLiteral("the end of the run"));
        QCOMPARE(texts(app.window()->phaseBlock()).first(), QStringLiteral("<xmark>"));
        // The application keeps one view model for the whole run and does not replace it when the
        // run fails.
        QCOMPARE(app.installerViewModel(), started);
    }
};

// Widgets need a full QApplication, where the verification tests manage with a QCoreApplication.
INSTALLHELPER_TEST_MAIN(QApplication, Window)
#include "tst_window.moc"
