// The view model and its run without a window: a new model, start returning at once, each
// phase in order, retry as a new run, start during a run, the GUI thread free while the checker
// runs, a checker that does not answer, and closing the window during the check.

#include "TestEnvironment.h"
#include "TestHttpsServer.h"
#include "TestMain.h"
#include "ui/GermanPlatformTexts.h"
#include "workflow/InstallerViewModel.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>

namespace {

// Both the served route and the address of the runs that are expected to get past the download.
const QByteArray packagePath = "/downloads/zandorup_client_latest.pkg";

// The phases after the download's, which are checked on their own.
QStringList afterDownloading(const QList<InstallPhase> &phases)
{
    // How many downloading phases a run reports depends on how the data arrives, so only the
    // leading ones are dropped: downloading(0), downloading(50), verifying, done becomes
    // verifying, done. A downloading phase that came back later would stay in the result and fail
    // the comparison. If the list holds nothing else, i reaches its size and the result is empty.
    qsizetype i = 0;
    while (i < phases.size() && phases[i].is<InstallPhase::Downloading>())
        ++i;
    return describe(phases.mid(i));
}

// Whether a process of this ID still exists (a zombie of another parent counts).
bool processExists(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process could be signalled. An error
    // other than ESRCH, such as EPERM, still means that it exists. The test for pid > 0 comes
    // first because kill() takes 0 and negative numbers as process groups: kill(0, 0) would reach
    // the test's own group and report a process that was never started.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

// The stand-in checker's process ID, once it has written it.
qint64 checkerPid(const QString &pidFile)
{
    // Empty or non-numeric text converts to 0, which processExists() reports as not existing.
    // Callers therefore check pid > 0 separately, or a checker that never started would pass for
    // one that was stopped.
    return fileContents(pidFile).trimmed().toLongLong();
}

} // namespace

class Workflow : public QObject {
    Q_OBJECT

    TestHttpsServer server;
    // Kept as a member so that tests can compare the file on disk with the served bytes.
    QByteArray body = packageBytes(300000);

private slots:
    void initTestCase()
    {
        // Qt Test calls this slot before the others. The texts must be in place by then, because
        // one expected failure below contains the system's reason in German.
        QVERIFY(installGermanPlatformTexts(*QCoreApplication::instance()));
        server.route(packagePath, {.body = body, .chunks = 6});
        server.route("/missing", {.status = 404, .body = "not here"});
    }

    void aNewModelIsIdleWithNoRun()
    {
        TestPlace place;
        // An empty checker path is enough here, as no run is started.
        const auto model = InstallerViewModel::create(place.environment(server.url(packagePath), {}));
        QVERIFY(model->phase() == InstallPhase::idle());
        QVERIFY(!model->isRunActive());
        const qsizetype requests = server.requests().size();
        // Gives anything that create() might have queued a chance to run before the requests are
        // counted again.
        QCoreApplication::processEvents();
        QCOMPARE(server.requests().size(), requests); // nothing starts by itself
    }

    void startReturnsBeforeTheRunBegins()
    {
        TestPlace place;
        StandInChecker checker;
        InstallerEnvironment environment = place.environment(server.url(packagePath), checker.path());
        int locationAsked = 0; // the download step's first act
        // The counter is captured by reference and so is declared before the model, which makes it
        // outlive the model. The address is copied into the lambda.
        environment.downloadLocation = [&locationAsked, location = server.url(packagePath)] {
            ++locationAsked;
            return location;
        };
        auto model = InstallerViewModel::create(environment);
        PhaseRecorder recorder(*model);

        model->start();

        // No event loop has run since start(), so this phase must have been set inside the call
        // itself.
        QCOMPARE(describe(recorder.phases), QStringList{"downloading(0)"});
        QCOMPARE(locationAsked, 0); // the first step comes in a later turn
        QVERIFY(recorder.waitForRunEnd());
        QCOMPARE(locationAsked, 1);
        QCOMPARE(afterDownloading(recorder.phases), (QStringList{"verifying", "launching", "done"}));
    }

    void runs_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("checker"); // a script in fixtures/checkers, or a path that does not exist
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<bool>("openAnswer");
        // The phases after the download, as describe() writes them. %DOWNLOADS% stands for the
        // downloads folder, which is known only once runs() has made its TestPlace.
        QTest::addColumn<QStringList>("expectedEnd");
        QTest::addColumn<bool>("packageStays");
        // Whether opening was attempted, not whether it succeeded: the row in which the system
        // refuses has true here.
        QTest::addColumn<bool>("opened");

        const QByteArray accepted = StandInChecker::acceptedReport();
        const QString acceptedText = QString::fromUtf8(accepted);
        // A copy, so the accepted report stays as it is for the other rows. Only the team ID
        // differs, and its row uses exit status 0, so the rejection can come only from the
        // comparison of the team.
        QByteArray otherTeam = accepted;
        otherTeam.replace("(ABCDE12345)", "(ZZZZZ99999)");

        QTest::newRow("success") << packagePath << "report.sh" << accepted << 0 << true
                                 << QStringList{"verifying", "launching", "done"} << true << true;
        QTest::newRow("download fails: verifying never comes")
            << QByteArray("/missing") << "report.sh" << accepted << 0 << true
            << QStringList{"failed(Download fehlgeschlagen: Server antwortete unerwartet.)"} << false << false;
        // The report is the accepted one and only the exit status is 1, which shows that a good
        // report does not outweigh a failing status.
        QTest::newRow("checker rejects: launching never comes, the package is deleted")
            << packagePath << "report.sh" << accepted << 1 << true
            << QStringList{"verifying", "failed(Die Signaturprüfung ist fehlgeschlagen:\n" + acceptedText + ")"}
            << false << false;
        QTest::newRow("other team: the mismatch sentence, an empty line, the report")
            << packagePath << "report.sh" << otherTeam << 0 << true
            << QStringList{"verifying",
                           "failed(Die Signaturprüfung ist fehlgeschlagen:\nDas Paket ist nicht von quorvant "
                           "signiert (erwartete Team-ID ABCDE12345).\n\n"
                               + QString::fromUtf8(otherTeam) + ")"}
            << false << false;
        QTest::newRow("checker cannot start: named, with the reason in German; the package stays")
            << packagePath << "does-not-exist" << accepted << 0 << true
            << QStringList{"verifying", "failed(Der Paketprüfer „%DOWNLOADS%/does-not-exist“ konnte nicht gestartet "
                                        "werden: Die Datei oder das Verzeichnis konnte nicht gefunden werden)"}
            << true << false;
        QTest::newRow("the system refuses to open it: the package stays")
            << packagePath << "report.sh" << accepted << 0 << false
            << QStringList{"verifying", "launching", "failed(Installer.app konnte nicht gestartet werden.)"} << true
            << true;
    }

    void runs()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, checker);
        QFETCH(QByteArray, report);
        QFETCH(int, exitStatus);
        QFETCH(bool, openAnswer);
        QFETCH(QStringList, expectedEnd);
        QFETCH(bool, packageStays);
        QFETCH(bool, opened);

        TestPlace place;
        place.openAnswer = openAnswer;
        StandInChecker standIn(checker == "does-not-exist" ? QStringLiteral("report.sh") : checker);
        standIn.report(report, exitStatus);
        const QString checkerPath =
            checker == "does-not-exist" ? place.downloads() + "/does-not-exist" : standIn.path();
        auto model = InstallerViewModel::create(place.environment(server.url(path), checkerPath));
        PhaseRecorder recorder(*model);

        model->start();
        QVERIFY(recorder.waitForRunEnd());

        QVERIFY(recorder.phases.first() == InstallPhase::downloading(0));
        // replaceInStrings() changes expectedEnd in place and returns it, so the folder is filled
        // in just before the comparison.
        QCOMPARE(afterDownloading(recorder.phases),
                 expectedEnd.replaceInStrings(QStringLiteral("%DOWNLOADS%"), place.downloads()));
        QCOMPARE(QFile::exists(place.packagePath()), packageStays);
        // Comparing the count also catches a package that is opened twice.
        QCOMPARE(place.opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(place.opened.first(), QUrl::fromLocalFile(place.packagePath()));
        if (packageStays)
            QCOMPARE(fileContents(place.packagePath()), body);
    }

    void retryIsACompleteNewRun()
    {
        TestPlace place;
        StandInChecker checker;
        // Exit status 1 makes the first run fail and delete its package, so the second run cannot
        // succeed with a leftover file.
        checker.report(StandInChecker::acceptedReport(), 1);
        auto model = InstallerViewModel::create(place.environment(server.url(packagePath), checker.path()));
        PhaseRecorder recorder(*model);
        const qsizetype requestsBefore = server.requests().size();
        model->start();
        QVERIFY(recorder.waitForRunEnd());
        QVERIFY(model->phase().is<InstallPhase::Failed>());
        QVERIFY(!QFile::exists(place.packagePath()));

        // The same checker path now gives another verdict, so the existing model can be used again
        // unchanged.
        checker.report(StandInChecker::acceptedReport(), 0);
        // Without this the phases of the failed run would precede those of the retry in both
        // comparisons below.
        recorder.phases.clear();
        model->start();
        QCOMPARE(describe(recorder.phases), QStringList{"downloading(0)"});
        QVERIFY(recorder.waitForRunEnd());

        QCOMPARE(afterDownloading(recorder.phases), (QStringList{"verifying", "launching", "done"}));
        QCOMPARE(server.requests().size(), requestsBefore + 2); // downloaded again
        QCOMPARE(fileContents(place.packagePath()), body);
    }

    void startDuringARunDoesNothing()
    {
        TestPlace place;
        StandInChecker checker;
        auto model = InstallerViewModel::create(place.environment(server.url(packagePath), checker.path()));
        PhaseRecorder recorder(*model);
        const qsizetype requestsBefore = server.requests().size();

        model->start();
        // The second call comes before the run's first step and the third one after it, so both
        // the waiting and the working run must ignore start().
        model->start();
        QCoreApplication::processEvents(); // the run's first step
        model->start();
        QVERIFY(recorder.waitForRunEnd());

        QCOMPARE(server.requests().size(), requestsBefore + 1);
        QCOMPARE(afterDownloading(recorder.phases), (QStringList{"verifying", "launching", "done"}));
        // A restarted run would announce downloading(0) again, even if it sent no further request.
        QCOMPARE(recorder.phases.count(InstallPhase::downloading(0)), 1);
    }

    // The checker may take seconds: the run suspends for it, and the GUI thread goes on
    // serving events meanwhile.
    void theGuiThreadServesEventsWhileTheCheckerRuns()
    {
        TestPlace place;
        StandInChecker checker(QStringLiteral("slow.sh"));
        auto model = InstallerViewModel::create(place.environment(server.url(packagePath), checker.path()));
        PhaseRecorder recorder(*model);
        const qsizetype requestsBefore = server.requests().size();
        int ticksWhileVerifying = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] {
            // Ticks during the download are left out, since they would say nothing about the
            // check.
            if (!model->phase().is<InstallPhase::Verifying>())
                return;
            // The comparison with exactly 5 makes this call happen once, about 250 ms into the
            // check.
            if (++ticksWhileVerifying == 5)
                model->start(); // ignored: the run is still active
        });
        timer.start(50);

        model->start();
        QVERIFY(recorder.waitForRunEnd());

        // About 40 ticks in 2 s; a GUI thread blocked for the check would see none.
        QVERIFY2(ticksWhileVerifying >= 10, qPrintable(QString::number(ticksWhileVerifying)));
        QCOMPARE(afterDownloading(recorder.phases), (QStringList{"verifying", "launching", "done"}));
        QCOMPARE(recorder.phases.count(InstallPhase::downloading(0)), 1);
        QCOMPARE(server.requests().size(), requestsBefore + 1);
        QCOMPARE(fileContents(place.packagePath()), body);
    }

    // A checker that does not answer (a hung network volume, a blocked network look-up) is
    // stopped after the time limit: the run fails saying so, the package is neither opened nor
    // deleted, and no checker process is left.
    void aCheckerThatDoesNotAnswerIsStopped()
    {
        TestPlace place;
        StandInChecker checker(QStringLiteral("slow.sh"));
        // Far beyond the limit of 2 seconds set below, so the checker cannot finish by itself
        // before the run gives up.
        checker.set(QStringLiteral("seconds"), "600");
        InstallerEnvironment environment = place.environment(server.url(packagePath), checker.path());
        environment.signatureCheckTimeLimit = std::chrono::seconds(2);
        auto model = InstallerViewModel::create(environment);
        PhaseRecorder recorder(*model);

        model->start();
        QVERIFY(recorder.waitForRunEnd());

        QCOMPARE(afterDownloading(recorder.phases),
                 (QStringList{"verifying",
                              "failed(Die Signaturprüfung hat nach 2 Sekunden nicht geantwortet und wurde abgebrochen. "
                              "Das Paket wurde nicht geprüft und daher nicht geöffnet. Bitte versuchen Sie es "
                              "erneut.)"}));
        QVERIFY(place.opened.isEmpty());
        QCOMPARE(fileContents(place.packagePath()), body);
        const qint64 pid = checkerPid(checker.file(QStringLiteral("pid")));
        QVERIFY(pid > 0);
        const bool checkerLeft = processExists(pid);
        // A failing QVERIFY leaves the function at once, so a surviving checker is ended first, or
        // it could run on for up to 600 seconds. The answer was stored before the kill and is not
        // changed by it.
        if (checkerLeft)
            ::kill(pid_t(pid), SIGKILL);
        QVERIFY(!checkerLeft);
    }

    // Closing the window while the checker runs ends the program at once; the checker does
    // not outlive it, and the package stays where it is, unjudged.
    void closingTheWindowDuringTheCheckEndsProgramAndChecker()
    {
        TestPlace place;
        StandInChecker checker(QStringLiteral("slow.sh"));
        checker.set(QStringLiteral("seconds"), "60");
        const QString pidFile = checker.file(QStringLiteral("pid"));
        // Closing the window ends the whole program, so it runs as a process of its own, with its
        // output forwarded to that of the test.
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(RUN_IN_WINDOW), {server.url(packagePath).toString(), place.downloads(),
                                                      checker.path(), QStringLiteral("--close-when-verifying")});

        // The wait of 30 seconds is shorter than the checker's 60, so a program that stayed until
        // its checker was done would fail here. The call blocks this thread without running its
        // event loop, so the server's answers cannot depend on that loop.
        QVERIFY(program.waitForFinished(30000));
        const qint64 pid = checkerPid(pidFile);
        const bool checkerLeft = processExists(pid);
        if (checkerLeft)
            ::kill(pid_t(pid), SIGKILL);
        // Looked at only after the clean-up above. A crash would also end the program, so a normal
        // exit and code 0 are both required.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(pid > 0); // the check had begun
        QVERIFY(!checkerLeft);
        QCOMPARE(fileContents(place.packagePath()), body);
    }
};

// An application object without a GUI is enough, because the one test that needs a window starts a
// separate program for it.
INSTALLHELPER_TEST_MAIN(QCoreApplication, Workflow)
#include "tst_workflow.moc"
