// Whole runs of the workflow against the test HTTPS server, with a stand-in checker and real
// folders: every fraction the bar shows, what replaces the stored package and what never does,
// a run that continues another's, one copy at a time (locks, a volume without them), a name
// lookup that never returns, another process changing the partial, write errors, and the GUI
// thread kept turning throughout.

#include "DownloadFixtures.h"
#include "TestEnvironment.h"
#include "TestHttpsServer.h"
#include "TestMain.h"
#include "Wait.h"
#include "download/texts/DownloadTexts.h"
#include "workflow/InstallerViewModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <sys/xattr.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One whole run; returns every phase it announced. A run that does not end fails the test.
QList<InstallPhase> runOnce(const InstallerEnvironment &environment)
{
    const auto model = InstallerViewModel::create(environment);
    PhaseRecorder recorder(*model);
    model->start();
    recorder.waitForRunEnd(std::chrono::seconds(30));
    return recorder.phases;
}

QString lastMessage(const QList<InstallPhase> &phases)
{
    const auto *failed = phases.isEmpty() ? nullptr : phases.last().as<InstallPhase::Failed>();
    return failed ? failed->message : QStringLiteral("<not failed: %1>").arg(describe(phases).join(u' '));
}

QList<double> progressValues(const QList<InstallPhase> &phases)
{
    QList<double> values;
    for (const InstallPhase &phase : phases)
        if (const auto *downloading = phase.as<InstallPhase::Downloading>())
            values << downloading->progress;
    return values;
}

// Which file a name stands for, without following a link; 0 when there is none.
ino_t inodeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// What happens to a stored package between two runs.
using PackageChange = std::function<void(const QString &package)>;

const QString busy =
    QStringLiteral("Download fehlgeschlagen: Das Paket wird bereits in einem anderen Fenster heruntergeladen.");

} // namespace

Q_DECLARE_METATYPE(PackageChange)
Q_DECLARE_METATYPE(TestHttpsServer::Response)

class Download : public QObject {
    Q_OBJECT

    TestHttpsServer server;
    StandInChecker checker;

    // The package's location on the test server, fetched into `place` by a whole run with the
    // stand-in checker.
    QList<InstallPhase> runInto(TestPlace &place)
    {
        return runOnce(place.environment(server.url(packagePath), checker.path()));
    }

private slots:
    void initTestCase() { QVERIFY(useOnlyTheProgramsGermanTexts()); }

    void storesThePackageAndReportsEveryFraction()
    {
        TestPlace place;
        writeFile(place.packagePath(), earlierPackage);
        const QByteArray body = packageBytes(3 * 1024 * 1024 + 17);
        server.route(packagePath, {.body = body, .chunks = 40});
#ifdef Q_OS_LINUX
        // The folder's own account of what happened to the package's name.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(place.downloads()).constData(), IN_DELETE | IN_MOVED_TO)
                >= 0);

#endif
        const QList<InstallPhase> phases = runInto(place);

        QVERIFY2(phases.last() == InstallPhase::done(), qPrintable(describe(phases.last())));
        QCOMPARE(fileContents(place.packagePath()), body);
#ifdef Q_OS_LINUX // the Mac test run reads the Mac's marks with xattr
        // Replaced in one rename: the earlier package was never removed first.
        QStringList events;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t size; (size = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char *at = buffer; at < buffer + size;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                events << QStringLiteral("%1 %2").arg(event->mask & IN_DELETE ? "deleted" : "moved in",
                                                      QString::fromUtf8(event->name));
                at += sizeof(inotify_event) + event->len;
            }
        QCOMPARE(events.filter(QStringLiteral(" zandorup_client.pkg")), QStringList{"moved in zandorup_client.pkg"});
        // Marked, as a browser marks a download, with where it came from.
        QByteArray origin(1024, Qt::Uninitialized);
        const ssize_t length = ::getxattr(QFile::encodeName(place.packagePath()).constData(), "user.xdg.origin.url",
                                          origin.data(), size_t(origin.size()));
        QVERIFY2(length > 0, std::strerror(errno));
        QCOMPARE(origin.left(length), server.url(packagePath).toEncoded());
#endif
        const QList<double> fractions = progressValues(phases);
        QVERIFY(fractions.size() > 2);
        QCOMPARE(fractions.first(), 0.0);
        QCOMPARE(fractions.last(), 1.0); // applied before verifying: nothing overwrote it
        for (qsizetype i = 1; i < fractions.size(); ++i) {
            QVERIFY(fractions[i] > fractions[i - 1]);
            const double written = std::round(fractions[i] * double(body.size()));
            QCOMPARE(fractions[i], written / double(body.size())); // written ÷ expected
        }
        QCOMPARE(describe(phases.mid(fractions.size())), (QStringList{"verifying", "launching", "done"}));
    }

    // (An announced length of 0 is an empty body, which is no package: see below.)
    void noAnnouncedLengthMeansNoProgress()
    {
        const QByteArray body = packageBytes(200000);
        TestPlace place;
        server.route(packagePath, {.body = body, .announceLength = false, .chunks = 5});

        const QList<InstallPhase> phases = runInto(place);

        QCOMPARE(describe(phases), (QStringList{"downloading(0)", "verifying", "launching", "done"}));
        QCOMPARE(fileContents(place.packagePath()), body);
    }

    // A 200 whose body cannot be a package (a network's login or maintenance page, an empty
    // body, a body content-encoded although none was asked for) never takes the earlier
    // package's place, and the checker is never asked.
    void aBodyThatIsNoPackageKeepsTheEarlierPackage_data()
    {
        QTest::addColumn<TestHttpsServer::Response>("response");
        QTest::addColumn<QString>("expected");
        const QString noPackage = QStringLiteral(
            "Download fehlgeschlagen: Der Server hat kein Installationspaket gesendet. Bitte versuchen Sie es später "
            "erneut.");
        const QString webPage = QStringLiteral(
            "Download fehlgeschlagen: Der Server hat kein Installationspaket gesendet, sondern eine Webseite. "
            "Vielleicht verlangt das Netzwerk zuerst eine Anmeldung (etwa im WLAN eines Hotels oder Büros), oder der "
            "Server wird gerade gewartet. Bitte öffnen Sie eine Webseite im Browser, melden Sie sich falls nötig an "
            "und versuchen Sie es erneut.");
        const QByteArray page = "<!DOCTYPE html><html><body>Bitte melden Sie sich an.</body></html>";
        // A body encoded though identity was asked is judged by its decoded bytes.
        QProcess gzip;
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-n")});
        gzip.write(page);
        gzip.closeWriteChannel();
        QVERIFY(gzip.waitForFinished(10000));
        const QByteArray gzipped = gzip.readAllStandardOutput();
        QVERIFY(gzipped.startsWith("\x1f\x8b"));

        QTest::newRow("a login page")
            << TestHttpsServer::Response{.body = page, .headers = {{"Content-Type", "text/html; charset=utf-8"}}}
            << webPage;
        QTest::newRow("a page without its type") << TestHttpsServer::Response{.body = "\n" + page} << webPage;
        QTest::newRow("an empty body") << TestHttpsServer::Response{.body = {}} << noPackage;
        QTest::newRow("three bytes") << TestHttpsServer::Response{.body = "xar"} << noPackage;
        QTest::newRow("another archive") << TestHttpsServer::Response{.body = "PK\x03\x04" + packageBytes(5000).mid(4)}
                                         << noPackage;
        QTest::newRow("a login page, gzip-encoded")
            << TestHttpsServer::Response{.body = gzipped, .headers = {{"Content-Encoding", "gzip"}}} << webPage;
        // An encoding nothing here decodes.
        QTest::newRow("a package, compress-encoded")
            << TestHttpsServer::Response{.body = packageBytes(5000), .headers = {{"Content-Encoding", "compress"}}}
            << QStringLiteral("Download fehlgeschlagen: Der Server hat kein "
                              "Installationspaket gesendet, sondern eine "
                              "komprimierte Fassung, die nicht angefordert war. "
                              "Bitte versuchen Sie es später erneut.");
    }

    void aBodyThatIsNoPackageKeepsTheEarlierPackage()
    {
        QFETCH(TestHttpsServer::Response, response);
        QFETCH(QString, expected);
        TestPlace place;
        writeFile(place.packagePath(), earlierPackage);
        server.route(packagePath, response);
        StandInChecker checker;

        const QList<InstallPhase> phases = runOnce(place.environment(server.url(packagePath), checker.path()));

        QCOMPARE(lastMessage(phases), expected);
        QVERIFY(!describe(phases).contains("verifying"));
        QCOMPARE(checker.arguments(), QStringList{QString()}); // never started
        QCOMPARE(fileContents(place.packagePath()), earlierPackage);
        QCOMPARE(folderContents(place), QStringList{"zandorup_client.pkg"});
    }

    // A later run keeps the stored package only when the server's validator for what it serves
    // now is exactly the one stored with it: an ETag asked by If-None-Match (304), a date shown
    // by the head of the answer, whose body is then broken off. It then reads the package again
    // and goes on to the check with it when its length and SHA-256 still match its facts.
    // Anything else (changed on the server or on disk, an older release put back, facts missing,
    // unreadable, or of a weak or malformed validator) is downloaded in full; the checker judges
    // every package. The server answers conditions as servers do: If-Modified-Since with 304
    // for any file not newer than the date.
    void aStoredPackageIsKeptOnlyWhenTheServerServesItStill_data()
    {
        using Response = TestHttpsServer::Response;
        QTest::addColumn<QList<Response>>("earlier"); // served to the runs before, in order
        QTest::addColumn<PackageChange>("change");    // to the stored package before the last run
        QTest::addColumn<Response>("last");
        QTest::addColumn<QByteArray>("asked"); // the conditional header of the last run, "Name: value"
        QTest::addColumn<int>("requests");     // of the last run
        QTest::addColumn<bool>("kept");        // the last run took the stored package

        const QByteArray body = packageBytes(500000);
        const Response etag{.body = body, .headers = {{"ETag", "\"v1\""}}, .conditional = true};
        // Sent slowly, so that a body broken off shows.
        const auto dated = [](const QByteArray &bytes, const QByteArray &date) {
            return Response{.body = bytes,
                            .headers = {{"Last-Modified", date}},
                            .chunks = 200,
                            .pause = std::chrono::milliseconds(10),
                            .conditional = true};
        };
        const Response release1 = dated(body, "Tue, 15 Dec 2026 10:00:00 GMT");
        const Response release2 = dated(packageBytes(500001), "Wed, 16 Dec 2026 10:00:00 GMT");
        const Response changedOnServer{
            .body = packageBytes(500001), .headers = {{"ETag", "\"v2\""}}, .conditional = true};
        const Response weak{.body = body, .headers = {{"ETag", "W/\"v1\""}}, .conditional = true};
        const Response unquoted{.body = body, .headers = {{"ETag", "v1"}}, .conditional = true};
        const PackageChange unchanged = [](const QString &) {};
        const PackageChange oneByteChanged = [](const QString &package) {
            QFile file(package);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(250000));
            QVERIFY(file.putChar('!'));
        };
        // Linux's attribute calls: the test itself runs on Linux only.
        const PackageChange factsRemoved = [](const QString &package) {
#ifdef Q_OS_LINUX
            QCOMPARE(::removexattr(QFile::encodeName(package).constData(), "user.tervinola.installhelper.facts"), 0);
#else
            Q_UNUSED(package);
#endif
        };
        const PackageChange factsGarbled = [](const QString &package) {
#ifdef Q_OS_LINUX
            QCOMPARE(::setxattr(QFile::encodeName(package).constData(), "user.tervinola.installhelper.facts", "{\"x", 3,
                                XATTR_REPLACE),
                     0);
#else
            Q_UNUSED(package);
#endif
        };
        const QByteArray ifNoneMatch = "If-None-Match: \"v1\"";
        const QByteArray none;

        QTest::newRow("unchanged, ETag: 304, no body") << QList{etag} << unchanged << etag << ifNoneMatch << 1 << true;
        QTest::newRow("unchanged, Last-Modified: the same date, the body broken off")
            << QList{release1} << unchanged << release1 << none << 1 << true;
        QTest::newRow("changed on the server: 200, the new file")
            << QList{etag} << unchanged << changedOnServer << ifNoneMatch << 1 << false;
        QTest::newRow("a withdrawn release put back with its older date: all of it")
            << QList{release1, release2} << unchanged << release1 << none << 1 << false;
        QTest::newRow("changed on disk: 304, then all of it unconditionally")
            << QList{etag} << oneByteChanged << etag << ifNoneMatch << 2 << false;
        // If-None-Match compares weakly, so such a 304 is legitimate, but vouches for nothing.
        Response weakNotModified = etag, otherNotModified = etag;
        weakNotModified.notModifiedETag = "W/\"v1\"";
        otherNotModified.notModifiedETag = "\"v0\"";
        QTest::newRow("a 304 naming the ETag as weak: all of it, unconditionally")
            << QList{etag} << unchanged << weakNotModified << ifNoneMatch << 2 << false;
        QTest::newRow("a 304 naming another ETag: all of it, unconditionally")
            << QList{etag} << unchanged << otherNotModified << ifNoneMatch << 2 << false;
        QTest::newRow("facts removed: all of it") << QList{etag} << factsRemoved << etag << none << 1 << false;
        QTest::newRow("facts unreadable: all of it") << QList{etag} << factsGarbled << etag << none << 1 << false;
        QTest::newRow("a weak ETag keeps no facts: all of it")
            << QList{weak} << unchanged << weak << none << 1 << false;
        QTest::newRow("an unquoted ETag keeps no facts: all of it")
            << QList{unquoted} << unchanged << unquoted << none << 1 << false;
    }

    void aStoredPackageIsKeptOnlyWhenTheServerServesItStill()
    {
#ifndef Q_OS_LINUX
        QSKIP("changes the facts with Linux's extended attribute calls");
#else
        QFETCH(QList<TestHttpsServer::Response>, earlier);
        QFETCH(PackageChange, change);
        QFETCH(TestHttpsServer::Response, last);
        QFETCH(QByteArray, asked);
        QFETCH(int, requests);
        QFETCH(bool, kept);
        TestPlace place;
        StandInChecker checker;
        const InstallerEnvironment environment = place.environment(server.url(packagePath), checker.path());
        for (const TestHttpsServer::Response &response : earlier) {
            server.route(packagePath, response);
            QCOMPARE(describe(runOnce(environment).last()), QStringLiteral("done"));
            QVERIFY(fileContents(place.packagePath()) == response.body);
        }
        change(place.packagePath());
        server.route(packagePath, last);
        checker.keepJudgedPackages();
        const qsizetype before = server.requests().size();

        const QList<InstallPhase> phases = runOnce(environment);

        QCOMPARE(describe(phases.last()), QStringLiteral("done"));
        QCOMPARE(server.requests().size(), before + requests);
        const QByteArray head = server.requests().at(before);
        const QByteArray name = asked.left(asked.indexOf(':'));
        for (const QByteArray &header : {QByteArray("If-None-Match"), QByteArray("If-Modified-Since")})
            QCOMPARE(TestHttpsServer::headerOf(head, header),
                     header == name ? asked.mid(name.size() + 2) : QByteArray());
        if (requests == 2) // the retry asks for all of it
            QCOMPARE(TestHttpsServer::headerOf(server.requests().last(), "If-None-Match"), QByteArray());
        if (kept) {
            WAIT_UNTIL(server.lastAnswerOver(), std::chrono::seconds(10),
                       QStringLiteral("the server to see the client go"));
            QVERIFY2(server.lastBodySent() < last.body.size() / 2, qPrintable(QString::number(server.lastBodySent())));
        } else {
            QCOMPARE(server.lastBodySent(), last.body.size());
        }
        QVERIFY(fileContents(place.packagePath()) == last.body);
        const QList<double> progress = progressValues(phases);
        QCOMPARE(progress.last(), 1.0);
        QVERIFY(std::is_sorted(progress.begin(), progress.end())); // the bar never moves back
        QCOMPARE(place.opened.size(), earlier.size() + 1);
        QCOMPARE(folderContents(place), QStringList{"zandorup_client.pkg"});
        QCOMPARE(checker.judgedPackages(), QList{last.body});
#endif
    }

    // Without a Downloads folder the package goes to the temporary folder, and its body to a
    // folder of this user's own inside it: what another user left in the shared folder under
    // the partial's name is never touched.
    void noDownloadsFolderUsesTheTemporaryFolder()
    {
        QTemporaryDir temporary;
        qputenv("TMPDIR", temporary.path().toUtf8());
        const auto restore = qScopeGuard([] { qunsetenv("TMPDIR"); });
        writeFile(temporary.filePath(partialName), "someone else's");
        TestPlace place;
        const QByteArray body = packageBytes(10000);
        server.route(packagePath, {.body = body});
        InstallerEnvironment environment = place.environment(server.url(packagePath), checker.path());
        environment.session.downloadFolders = [] { return QStringList(); };

        const QList<InstallPhase> phases = runOnce(environment);

        QCOMPARE(describe(phases.last()), QStringLiteral("done"));
        QCOMPARE(fileContents(temporary.filePath(QStringLiteral("zandorup_client.pkg"))), body);
        QCOMPARE(place.opened,
                 (QList<QUrl>{QUrl::fromLocalFile(temporary.filePath(QStringLiteral("zandorup_client.pkg")))}));
        QCOMPARE(fileContents(temporary.filePath(partialName)), QByteArray("someone else's"));
        const QFileInfo own(temporary.filePath(QStringLiteral("TervinolaInstallHelper-%1").arg(::geteuid())));
        QVERIFY(own.isDir());
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(own.permissions() & others, QFile::Permissions());

        // A folder under that name that others may enter is not the user's own: refused.
        QVERIFY(QFile::setPermissions(own.filePath(), own.permissions() | QFile::ExeOther | QFile::WriteOther));
        QCOMPARE(lastMessage(runOnce(environment)),
                 QStringLiteral("Download fehlgeschlagen: Der Ordner „%1“ gehört nicht allein diesem Benutzer. Bitte "
                                "entfernen Sie ihn und versuchen Sie es erneut.")
                     .arg(own.filePath()));
        QCOMPARE(fileContents(temporary.filePath(QStringLiteral("zandorup_client.pkg"))), body);
    }

    // A run killed or closed in the middle of the body leaves only its partial; the next run,
    // in another process, continues it and leaves exactly the package.
    void anInterruptedRunIsContinuedByTheNext_data()
    {
        QTest::addColumn<bool>("killed"); // else the window is closed
        QTest::newRow("killed") << true;
        QTest::newRow("window closed") << false;
    }

    void anInterruptedRunIsContinuedByTheNext()
    {
        QFETCH(bool, killed);
        TestPlace place;
        const QByteArray body = packageBytes(3 * 1024 * 1024);
        const QList<QPair<QByteArray, QByteArray>> etag{{"ETag", "\"interrupted\""}};
        // Held halfway until the first run is over: what it keeps is exactly the first half.
        server.route(packagePath, {.body = body, .headers = etag, .ranges = true, .holdAt = body.size() / 2});
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList arguments{server.url(packagePath).toString(), place.downloads(), checker.path()};
        if (!killed)
            arguments << QStringLiteral("--close-when-downloading");
        program.start(QStringLiteral(RUN_IN_WINDOW), arguments);
        const QString partial = place.downloads() + "/" + partialName;
        if (killed) {
            WAIT_UNTIL(QFileInfo(partial).size() == body.size() / 2, std::chrono::seconds(20),
                       QStringLiteral("half of the package in the partial"));
            program.kill();
        }
        QVERIFY(program.waitForFinished(20000));
        if (!killed) {
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
        }
        QCOMPARE(folderContents(place), partialAndFacts);
        const qint64 kept = QFileInfo(partial).size();
        QCOMPARE(kept, body.size() / 2);

        server.route(packagePath, {.body = body, .headers = etag, .ranges = true});
        const QList<InstallPhase> phases = runInto(place);

        QCOMPARE(describe(phases.last()), QStringLiteral("done"));
        QCOMPARE(TestHttpsServer::headerOf(server.requests().last(), "Range"),
                 "bytes=" + QByteArray::number(kept) + '-');
        QVERIFY(fileContents(place.packagePath()) == body);
        QCOMPARE(folderContents(place), QStringList{"zandorup_client.pkg"});
    }

    // A program that quits while its download is still being set up (the TLS library loading,
    // the partial being opened) ends cleanly: no thread of it is still at work while the
    // application is destroyed. Left running, one crashed the program or made Qt complain at
    // its end in a few of every ten starts.
    void quittingWhileTheDownloadStartsEndsCleanly()
    {
        TestPlace place;
        // The body never ends while the program is still there.
        server.route(packagePath, {.body = packageBytes(1024 * 1024), .holdAt = 1});
        for (int round = 0; round < 10; ++round) {
            QProcess program;
            program.start(QStringLiteral(RUN_IN_WINDOW), {server.url(packagePath).toString(), place.downloads(),
                                                          checker.path(), QStringLiteral("--close-at-once")});
            QVERIFY(program.waitForFinished(20000));
            QCOMPARE(complaintsIn(program.readAllStandardError()), QStringList());
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
        }
    }

    // A second copy of the program finds the partial locked: it touches nothing and says why;
    // its retry works once the first is done. The checker only ever sees the served package,
    // and the earlier package survives when neither copy finishes.
    void oneCopyDownloadsAtATime_data()
    {
        QTest::addColumn<QByteArray>("etag"); // none when empty
        QTest::addColumn<bool>("firstFinishes");
        QTest::newRow("with a validator, the first finishes") << QByteArray("\"one\"") << true;
        QTest::newRow("without a validator, the first finishes") << QByteArray() << true;
        QTest::newRow("with a validator, the first is killed") << QByteArray("\"one\"") << false;
        QTest::newRow("without a validator, the first is killed") << QByteArray() << false;
    }

    void oneCopyDownloadsAtATime()
    {
        QFETCH(QByteArray, etag);
        QFETCH(bool, firstFinishes);
        TestPlace place;
        writeFile(place.packagePath(), earlierPackage);
        const QByteArray body = packageBytes(2 * 1024 * 1024);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!etag.isEmpty())
            headers = {{"ETag", etag}};
        // The first copy's body stops halfway until the second copy has had its say.
        server.route(packagePath,
                     {.body = body, .headers = headers, .chunks = 100, .ranges = true, .holdAt = body.size() / 2});
        StandInChecker checker;
        checker.keepJudgedPackages();

        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QStringLiteral(RUN_IN_WINDOW), {server.url(packagePath).toString(), place.downloads(),
                                                    checker.path(), QStringLiteral("--close-when-ended")});
        const auto stop = qScopeGuard([&first] {
            first.kill();
            first.waitForFinished();
        });
        const QString partial = place.downloads() + "/" + partialName;
        WAIT_UNTIL(QFileInfo(partial).size() > body.size() / 5, std::chrono::seconds(20),
                   QStringLiteral("a fifth of the package in the first copy's partial"));
        const ino_t partialFile = inodeOf(partial);
        const ino_t factsFile = inodeOf(partial + ".info");
        const qsizetype requests = server.requests().size();

        const QList<InstallPhase> second = runOnce(place.environment(server.url(packagePath), checker.path()));

        QCOMPARE(describe(second), (QStringList{"downloading(0)", QStringLiteral("failed(%1)").arg(busy)}));
        QCOMPARE(server.requests().size(), requests);
        QCOMPARE(inodeOf(partial), partialFile);
        QCOMPARE(inodeOf(partial + ".info"), factsFile);
        QCOMPARE(fileContents(place.packagePath()), earlierPackage);

        if (firstFinishes) {
            server.openGate();
            QVERIFY(first.waitForFinished(30000));
            QCOMPARE(first.readAllStandardOutput().trimmed(), QByteArray("done"));
            QVERIFY(fileContents(place.packagePath()) == body);
        } else {
            first.kill();
            QVERIFY(first.waitForFinished(5000));
            QCOMPARE(fileContents(place.packagePath()), earlierPackage);
        }

        server.route(packagePath, {.body = body, .headers = headers, .ranges = true});
        const QList<InstallPhase> retry = runOnce(place.environment(server.url(packagePath), checker.path()));
        QCOMPARE(describe(retry.last()), QStringLiteral("done"));
        QVERIFY(fileContents(place.packagePath()) == body);
        QCOMPARE(folderContents(place), QStringList{"zandorup_client.pkg"});
        const QList<QByteArray> judged = checker.judgedPackages();
        QCOMPARE(judged.size(), firstFinishes ? 2 : 1);
        for (const QByteArray &package : judged)
            QVERIFY(package == body);
    }

    // A name lookup that never comes back (a name server that swallows queries, a preloaded
    // library here) holds nothing: the run ends at its limit, told as the lookup of that name,
    // and quitting meanwhile ends the program at once, whatever the lookup still does.
    void aNameLookupThatNeverEndsHoldsNothing_data()
    {
        QTest::addColumn<QString>("closing"); // how the window is closed
        QTest::addColumn<QString>("ended");   // what the run printed last; empty: nothing
        QTest::newRow("the limit") << "--close-when-ended"
                                   << "failed(Download fehlgeschlagen: "
                                          + downloadText::lookupSlow(QStringLiteral("downloads.hang.test"),
                                                                     std::chrono::seconds(2))
                                          + ')';
        QTest::newRow("quitting while it hangs") << "--close-after-a-second" << QString();
    }

    void aNameLookupThatNeverEndsHoldsNothing()
    {
#ifndef HANGING_RESOLVER
        QSKIP("needs a preloaded library that holds name lookups (Linux)");
#else
        QFETCH(QString, closing);
        QFETCH(QString, ended);
        TestPlace place;
        QUrl location = server.url(packagePath);
        location.setHost(QStringLiteral("downloads.hang.test"));
        QProcessEnvironment hanging = QProcessEnvironment::systemEnvironment();
        hanging.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(HANGING_RESOLVER));
        // A sanitizer's runtime wants to come first; the preloaded library does not touch memory.
        hanging.insert(QStringLiteral("ASAN_OPTIONS"),
                       hanging.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        QProcess program;
        program.setProcessEnvironment(hanging);
        const auto stop = qScopeGuard([&program] {
            program.kill();
            program.waitForFinished();
        });
        QElapsedTimer running;
        running.start();
        program.start(QStringLiteral(RUN_IN_WINDOW), {location.toString(), place.downloads(), checker.path(), closing,
                                                      QStringLiteral("--silence-limit=2")});

        // The lookup would hold it for five minutes.
        QVERIFY(program.waitForFinished(60000));
        QVERIFY2(running.elapsed() < 30000, qPrintable(QString::number(running.elapsed())));
        QCOMPARE(complaintsIn(program.readAllStandardError()), QStringList());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput().trimmed()), ended);
#endif
    }

    // On a volume without locks (SMB, NFS without its lock service) a second copy still finds
    // the download taken, through the lock in the program's private local folder, and the
    // checker only ever sees the served package.
    void oneCopyAtATimeOnAVolumeWithoutLocks()
    {
#ifndef NO_LOCKS_LIBRARY
        QSKIP("needs a preloaded library that makes locks fail (Linux)");
#else
        TestPlace place;
        QTemporaryDir temporary; // the private folder's parent
        const QByteArray body = packageBytes(2 * 1024 * 1024);
        // The first copy's body stops halfway until the second copy has had its say.
        server.route(packagePath, {.body = body, .chunks = 100, .holdAt = body.size() / 2});
        StandInChecker checker;
        checker.keepJudgedPackages();
        QProcessEnvironment lockless = QProcessEnvironment::systemEnvironment();
        lockless.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(NO_LOCKS_LIBRARY));
        lockless.insert(QStringLiteral("NO_LOCKS_UNDER"), place.downloads());
        lockless.insert(QStringLiteral("TMPDIR"), temporary.path());
        // A sanitizer's runtime wants to come first; the preloaded library does not touch memory.
        lockless.insert(QStringLiteral("ASAN_OPTIONS"),
                        lockless.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        const QStringList arguments{server.url(packagePath).toString(), place.downloads(), checker.path(),
                                    QStringLiteral("--close-when-ended")};
        QProcess first;
        QProcess second;
        for (QProcess *copy : {&first, &second}) {
            copy->setProcessEnvironment(lockless);
            copy->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        const auto stop = qScopeGuard([&first, &second] {
            for (QProcess *copy : {&first, &second}) {
                copy->kill();
                copy->waitForFinished();
            }
        });

        first.start(QStringLiteral(RUN_IN_WINDOW), arguments);
        const QString partial = place.downloads() + "/" + partialName;
        WAIT_UNTIL(QFileInfo(partial).size() > body.size() / 5, std::chrono::seconds(20),
                   QStringLiteral("a fifth of the package in the first copy's partial"));
        // The partial's own lock failed, so the lock was taken where it works.
        QVERIFY(QFileInfo::exists(
            temporary.filePath(QStringLiteral("TervinolaInstallHelper-%1/download.lock").arg(::geteuid()))));
        second.start(QStringLiteral(RUN_IN_WINDOW), arguments);

        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(second.readAllStandardOutput().trimmed()), QStringLiteral("failed(%1)").arg(busy));
        server.openGate();
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.readAllStandardOutput().trimmed(), QByteArray("done"));
        QVERIFY(fileContents(place.packagePath()) == body);
        const QList<QByteArray> judged = checker.judgedPackages();
        QCOMPARE(judged.size(), 1);
        QVERIFY(judged.first() == body);
#endif
    }

    // Another process that cuts, shortens, lengthens or overwrites the partial while it is
    // written: the run says the partial changed, the earlier package stays and the checker never
    // sees the file. An overwrite behind the bytes already read back for the hash is found when
    // they are all read again once the body is whole.
    void aPartialChangedByAnotherProcessIsNeverPlaced_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments"); // the partial's path follows
        QTest::newRow("cut to nothing") << "truncate" << QStringList{"-s", "0"};
        QTest::newRow("shortened") << "truncate" << QStringList{"-s", "-1000"};
        QTest::newRow("made longer") << "truncate" << QStringList{"-s", "+1000"};
        QTest::newRow("overwritten where it was read back already")
            << "dd" << QStringList{"if=/dev/zero", "bs=1000", "count=1", "conv=notrunc", "status=none"};
    }

    void aPartialChangedByAnotherProcessIsNeverPlaced()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        TestPlace place;
        writeFile(place.packagePath(), earlierPackage);
        const QByteArray body = packageBytes(4 << 20);
        server.route(packagePath,
                     {.body = body, .headers = {{"ETag", "\"changing\""}}, .chunks = 64, .holdAt = body.size() / 2});
        StandInChecker checker;
        auto model = InstallerViewModel::create(place.environment(server.url(packagePath), checker.path()));
        PhaseRecorder recorder(*model);
        model->start();
        const QString partial = place.downloads() + "/" + partialName;
        WAIT_UNTIL(QFileInfo(partial).size() == body.size() / 2, std::chrono::seconds(20),
                   QStringLiteral("half of the package in the partial"));

        QProcess other;
        other.start(program, arguments + QStringList{(program == "dd" ? "of=" : "") + partial});
        QVERIFY(other.waitForFinished(10000) && other.exitCode() == 0);
        server.openGate();
        QVERIFY(recorder.waitForRunEnd());

        QCOMPARE(describe(recorder.phases.last()),
                 QStringLiteral("failed(Download fehlgeschlagen: %1)").arg(downloadText::partialChanged()));
        QCOMPARE(fileContents(place.packagePath()), earlierPackage);
        QCOMPARE(checker.arguments(), QStringList{QString()}); // never started
        QVERIFY(!QFile::exists(partial));
    }

    void aWriteErrorIsAFailure()
    {
        TestPlace place;
        server.route(packagePath, {.body = packageBytes(4 * 1024 * 1024), .chunks = 8});
        // No file of this process may grow past 1 MiB: a full disk. Both undone however the
        // test ends.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const auto restoreHandler = qScopeGuard([previousHandler] { std::signal(SIGXFSZ, previousHandler); });
        rlimit original{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
        rlimit small = original;
        small.rlim_cur = 1024 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        auto restoreLimit = qScopeGuard([original] { setrlimit(RLIMIT_FSIZE, &original); });

        const QList<InstallPhase> phases = runInto(place);
        restoreLimit.dismiss();
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &original), 0);

        const QString message = lastMessage(phases);
        QVERIFY2(message.startsWith("Download fehlgeschlagen: ") && message.size() > 25, qPrintable(message));
        QVERIFY(!QFile::exists(place.packagePath()));
    }

    void theGuiThreadKeepsTurningDuringADownload()
    {
        TestPlace place;
        server.route(packagePath, {.body = packageBytes(100000), .chunks = 20, .pause = std::chrono::milliseconds(40)});
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(5);

        const QList<InstallPhase> phases = runInto(place);

        QCOMPARE(describe(phases.last()), QStringLiteral("done"));
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    }

    void progressPostingsReachOnlyALiveModel()
    {
        auto model = InstallerViewModel::create(TestPlace().environment({}, {}));
        PhaseRecorder recorder(*model);
        const auto post = InstallerViewModel::progressPosting(model);
        post(0.25);
        post(0.25); // the same fraction is announced again
        WAIT_UNTIL(recorder.phases.size() == 2, std::chrono::seconds(5), QStringLiteral("two postings"));
        QCOMPARE(describe(recorder.phases), (QStringList{"downloading(0.25)", "downloading(0.25)"}));

        post(0.5);
        model.reset();
        QCoreApplication::processEvents(); // the posting runs and must find nothing to touch
        QCOMPARE(describe(recorder.phases).size(), 2);
    }
};

INSTALLHELPER_TEST_MAIN(QCoreApplication, Download)
#include "tst_download.moc"
