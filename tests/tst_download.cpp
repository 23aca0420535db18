#include "TestEnvironment.h"
#include "TestHttpsServer.h"
#include "TestMain.h"
#include "Wait.h"
#include "download/DownloadProgressDelegate.h"
#include "download/DownloadSession.h"
#include "download/PartialDownload.h"
#include "download/StoredPackage.h"
#include "shared/FileSystemError.h"
#include "shared/GuiThread.h"
#include "shared/InstallerError.h"
#include "ui/GermanPlatformTexts.h"
#include "workflow/InstallerViewModel.h"
#include "workflow/UserFacingDescription.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <functional>
#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray packagePath = "/downloads/zandorup_client_latest.pkg";
const QString unexpected = QStringLiteral("Download fehlgeschlagen: Server antwortete unerwartet.");

// One whole run; returns every phase it announced. A run that does not end fails the test.
QList<InstallPhase> runOnce(const InstallerEnvironment &environment)
{
    const auto model = InstallerViewModel::create(environment);
    PhaseRecorder recorder(*model);
    model->start();
    recorder.waitForRunEnd(std::chrono::seconds(30));
    return recorder.phases;
}

// What one download session reported, driven without a view model or a checker: every
// fraction, then each outcome it gave (a session gives exactly one), as "stored <location>" or
// as the text the user reads for its error.
struct Fetched {
    QList<double> fractions;
    QStringList outcomes;

    QString stored() const
    {
        return outcomes.size() == 1 && outcomes.first().startsWith(u"stored ") ? outcomes.first().mid(7) : QString();
    }
    QString failure() const
    {
        return outcomes.size() == 1 && !outcomes.first().startsWith(u"stored ")
                   ? outcomes.first()
                   : QStringLiteral("<not one failure: %1>").arg(outcomes.join(u" | "));
    }
};

// One session of the environment's download, from its start until its thread has let go of the
// delegate after its last report. A session that does not end fails the test.
Fetched fetch(const InstallerEnvironment &environment)
{
    auto fetched = std::make_shared<Fetched>(); // touched on this thread only
    auto delegate = std::make_shared<DownloadProgressDelegate>(
        [fetched](double fraction) { postToGuiThread([fetched, fraction] { fetched->fractions << fraction; }); },
        [fetched](DownloadOutcome outcome) {
            const QString told = std::holds_alternative<QString>(outcome)
                                     ? QStringLiteral("stored ") + std::get<QString>(outcome)
                                     : userFacingDescription(std::get<std::exception_ptr>(outcome));
            postToGuiThread([fetched, told] { fetched->outcomes << told; });
        });
    const std::weak_ptr<DownloadProgressDelegate> watched = delegate;
    {
        DownloadSession session(environment.session, std::move(delegate));
        session.startDownloadTask(environment.downloadLocation());
    }
    waitUntil([&] { return watched.expired(); }, std::chrono::seconds(30), QStringLiteral("the session's end"));
    QCoreApplication::processEvents(); // its last postings
    return *fetched;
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

// Every file in the Downloads folder, hidden ones included.
QStringList folderContents(const TestPlace &place)
{
    return QDir(place.downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

const QString partialName = QStringLiteral(".zandorup_client.pkg.part");

// What stands at the package's place before a run, where a run must keep or replace it.
const QByteArray earlierPackage = "an earlier package";
const QStringList partialAndFacts{partialName, partialName + QStringLiteral(".info")};

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

#ifdef Q_OS_LINUX
// Mounts a small tmpfs over `folder` for the current test, or skips the test where that cannot
// be done (not Linux, not root, or a container that forbids it). Unmounted by the guard.
#define MOUNT_SMALL_FILE_SYSTEM_OR_SKIP(folder)                                                                        \
    if (::geteuid() != 0)                                                                                              \
        QSKIP("mounting a small file system for the Downloads folder needs root");                                     \
    if (::mount("tmpfs", (folder).constData(), "tmpfs", 0, "size=1m") != 0)                                            \
        QSKIP(qPrintable(QStringLiteral("cannot mount a file system here: %1").arg(std::strerror(errno))));            \
    const auto unmount = qScopeGuard([&folder] { ::umount2((folder).constData(), MNT_DETACH); })
#endif

// Which file a name stands for, without following a link; 0 when there is none.
ino_t inodeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// Arranges a transport failure; gives the location to download from. A server of the row's own
// is kept in the argument for as long as the run needs it.
using Arrangement = std::function<QUrl(std::unique_ptr<TestHttpsServer> &own)>;
// Puts something in a run's way, in its folders or its environment.
using PlaceSetUp = std::function<void(TestPlace &place, InstallerEnvironment &environment)>;
// Checks, with the test's own assertions, what a run must have left as it was.
using PlaceCheck = std::function<void(const TestPlace &place)>;
// What happens to a stored package between two runs.
using PackageChange = std::function<void(const QString &package)>;
// The server's answer to the request after a break, made from its first answer.
using NextResponse = std::function<TestHttpsServer::Response(const TestHttpsServer::Response &first)>;

const QString busy =
    QStringLiteral("Download fehlgeschlagen: Das Paket wird bereits in einem anderen Fenster heruntergeladen.");

} // namespace

Q_DECLARE_METATYPE(PackageChange)
Q_DECLARE_METATYPE(Arrangement)
Q_DECLARE_METATYPE(PlaceSetUp)
Q_DECLARE_METATYPE(PlaceCheck)
Q_DECLARE_METATYPE(NextResponse)
Q_DECLARE_METATYPE(TestHttpsServer::Cut::Kind)
Q_DECLARE_METATYPE(TestHttpsServer::Response)

class Download : public QObject {
    Q_OBJECT

    TestHttpsServer server;
    StandInChecker checker;

    // The package's location on the test server, fetched into `place` by a whole run (with the
    // stand-in checker) or by a download session alone.
    QList<InstallPhase> runInto(TestPlace &place)
    {
        return runOnce(place.environment(server.url(packagePath), checker.path()));
    }
    Fetched fetchInto(TestPlace &place) { return fetch(place.environment(server.url(packagePath), {})); }

private slots:
    void initTestCase()
    {
        // Every German text below comes from the program itself: Qt's own folder is absent.
        const QString qtTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        QCOMPARE(qtTranslations, QStringLiteral("/nonexistent/qt-translations"));
        QVERIFY(!QFileInfo::exists(qtTranslations));
        QVERIFY(installGermanPlatformTexts(*QCoreApplication::instance()));
    }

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

    void followsRedirectsAndJudgesTheFinalStatus_data()
    {
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<QString>("failure"); // none: stored
        QTest::newRow("redirected to 200") << 200 << QString();
        QTest::newRow("redirected to 404") << 404 << unexpected;
    }

    void followsRedirectsAndJudgesTheFinalStatus()
    {
        QFETCH(int, finalStatus);
        QFETCH(QString, failure);
        TestPlace place;
        const QByteArray body = packageBytes(5000);
        server.route("/first", {.status = 301, .headers = {{"Location", "/second"}}});
        server.route("/second", {.status = 302, .headers = {{"Location", "/final"}}});
        server.route("/final", {.status = finalStatus, .body = body});

        const Fetched fetched = fetch(place.environment(server.url("/first"), {}));

        QCOMPARE(fetched.outcomes, QStringList{failure.isEmpty() ? "stored " + place.packagePath() : failure});
        QCOMPARE(QFile::exists(place.packagePath()), finalStatus == 200);
        if (finalStatus == 200)
            QCOMPARE(fileContents(place.packagePath()), body);
    }

    void refusesEveryStatusButOkAndKeepsTheEarlierPackage_data()
    {
        QTest::addColumn<int>("status");
        for (int status : {201, 204, 206, 304, 404, 500})
            QTest::addRow("%d", status) << status;
    }

    void refusesEveryStatusButOkAndKeepsTheEarlierPackage()
    {
        QFETCH(int, status);
        TestPlace place;
        writeFile(place.packagePath(), earlierPackage);
        // 204 and 304 never carry a body, whatever length they announce.
        const bool bodiless = status == 204 || status == 304;
        if (bodiless)
            server.route(packagePath,
                         {.status = status, .headers = {{"Content-Length", "300000"}}, .announceLength = false});
        else
            server.route(packagePath, {.status = status, .body = "some page"});

        const Fetched fetched = fetchInto(place);

        QCOMPARE(fetched.failure(), unexpected);
        QCOMPARE(fileContents(place.packagePath()), earlierPackage);
        QCOMPARE(folderContents(place), QStringList{"zandorup_client.pkg"});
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
        QProcess gzip;
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-n")});
        gzip.write(packageBytes(100000));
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
        QTest::newRow("a package, gzip-encoded")
            << TestHttpsServer::Response{.body = gzipped, .headers = {{"Content-Encoding", "gzip"}}}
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

    // Bytes kept from a break stay for later when a login page answers in between.
    void aPageInBetweenLeavesTheKeptBytes()
    {
        TestPlace place;
        const QByteArray body = packageBytes(400000);
        const QList<QPair<QByteArray, QByteArray>> etag{{"ETag", "\"kept\""}};
        server.route(packagePath, {.body = body, .headers = etag, .cut = {body.size() / 2}});
        const InstallerEnvironment environment = place.environment(server.url(packagePath), {});
        QVERIFY(fetch(environment).failure().startsWith("Download fehlgeschlagen: "));
        const QByteArray kept = fileContents(place.downloads() + "/" + partialName);
        QVERIFY(!kept.isEmpty());

        server.route(packagePath, {.body = "<html>Anmeldung</html>", .headers = {{"Content-Type", "text/html"}}});
        QVERIFY(fetch(environment).failure().contains("Webseite"));
        QCOMPARE(fileContents(place.downloads() + "/" + partialName), kept);
        QCOMPARE(folderContents(place), partialAndFacts);

        server.route(packagePath, {.body = body, .headers = etag, .ranges = true});
        QCOMPARE(fetch(environment).stored(), place.packagePath());
        QCOMPARE(TestHttpsServer::headerOf(server.requests().last(), "Range"),
                 "bytes=" + QByteArray::number(kept.size()) + '-');
        QVERIFY(fileContents(place.packagePath()) == body);
    }

    // A refused answer is broken off as soon as it is refused, not read to its end.
    void aRefusedAnswerIsBrokenOffAtOnce()
    {
        TestPlace place;
        const QByteArray page(40 * 1024 * 1024, 'x');
        // All of it would take four seconds; the run needs a fraction of that.
        server.route(packagePath, {.status = 404, .body = page, .chunks = 400, .pause = std::chrono::milliseconds(10)});

        QCOMPARE(fetchInto(place).failure(), unexpected);
        QTest::qWait(500); // the server notices that the client has gone
        QVERIFY2(server.lastBodySent() < page.size() / 4, qPrintable(QString::number(server.lastBodySent())));
    }

    // A Downloads folder that is listed but missing is made, for the user alone, and the
    // package goes into it; one that cannot be made fails the run before any request.
    void aMissingDownloadsFolderIsMadeOrNamed()
    {
        TestPlace place;
        const QByteArray body = packageBytes(20000);
        server.route(packagePath, {.body = body});
        const QString missing = place.downloads() + "/Neu";
        InstallerEnvironment environment = place.environment(server.url(packagePath), {});
        environment.session.downloadFolders = [missing] { return QStringList{missing}; };
        const qsizetype requests = server.requests().size();

        QCOMPARE(fetch(environment).stored(), missing + "/zandorup_client.pkg");
        QCOMPARE(server.requests().size(), requests + 1);
        QVERIFY(fileContents(missing + "/zandorup_client.pkg") == body);
        QCOMPARE(QFileInfo(missing).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // A link to a volume that is not mounted: nothing is asked for, nothing is made.
        const QString unmounted = place.downloads() + "/Laufwerk";
        QVERIFY(QFile::link(place.downloads() + "/nicht-angeschlossen/Downloads", unmounted));
        environment.session.downloadFolders = [unmounted] { return QStringList{unmounted}; };
        QCOMPARE(fetch(environment).failure(),
                 QStringLiteral("Download fehlgeschlagen: Der Download-Ordner „%1“ verweist auf einen Ort, der nicht "
                                "erreichbar ist (etwa ein nicht angeschlossenes Laufwerk). Bitte schließen Sie das "
                                "Laufwerk an und versuchen Sie es erneut.")
                     .arg(unmounted));
        QCOMPARE(server.requests().size(), requests + 1);
        QVERIFY(!QFileInfo::exists(place.downloads() + "/nicht-angeschlossen"));
    }

    // A later run asks whether the stored package is still current; on 304 it reads the
    // package again and goes on to the check with it when its length and SHA-256 still match
    // its facts. Anything else (changed on the server or on disk, facts missing, unreadable or
    // of a weak validator) is downloaded in full; the checker judges every package.
    void aStoredPackageIsAskedForConditionally_data()
    {
        using Response = TestHttpsServer::Response;
        QTest::addColumn<Response>("first");
        QTest::addColumn<PackageChange>("change"); // to the stored package between the runs
        QTest::addColumn<Response>("second");
        QTest::addColumn<QByteArray>("asked"); // the conditional header of the second run, "Name: value"
        QTest::addColumn<int>("requests");     // of the second run
        QTest::addColumn<bool>("notModified"); // the second run took the stored package

        const QByteArray body = packageBytes(500000);
        const Response etag{.body = body, .headers = {{"ETag", "\"v1\""}}, .conditional = true};
        const Response lastModified{
            .body = body, .headers = {{"Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT"}}, .conditional = true};
        const Response changedOnServer{
            .body = packageBytes(500001), .headers = {{"ETag", "\"v2\""}}, .conditional = true};
        const PackageChange unchanged = [](const QString &) {};
        const PackageChange oneByteChanged = [](const QString &package) {
            QFile file(package);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(250000));
            QVERIFY(file.putChar('!'));
        };
        const PackageChange factsRemoved = [](const QString &package) {
            QCOMPARE(::removexattr(QFile::encodeName(package).constData(), "user.tervinola.installhelper.facts"), 0);
        };
        const PackageChange factsGarbled = [](const QString &package) {
            QCOMPARE(::setxattr(QFile::encodeName(package).constData(), "user.tervinola.installhelper.facts", "{\"x", 3,
                                XATTR_REPLACE),
                     0);
        };
        const QByteArray ifNoneMatch = "If-None-Match: \"v1\"";

        QTest::newRow("unchanged, ETag: 304, no body") << etag << unchanged << etag << ifNoneMatch << 1 << true;
        QTest::newRow("unchanged, Last-Modified: 304, no body")
            << lastModified << unchanged << lastModified
            << QByteArray("If-Modified-Since: Tue, 15 Dec 2026 10:00:00 GMT") << 1 << true;
        QTest::newRow("changed on the server: 200, the new file")
            << etag << unchanged << changedOnServer << ifNoneMatch << 1 << false;
        QTest::newRow("changed on disk: 304, then all of it unconditionally")
            << etag << oneByteChanged << etag << ifNoneMatch << 2 << false;
        QTest::newRow("facts removed: all of it") << etag << factsRemoved << etag << QByteArray() << 1 << false;
        QTest::newRow("facts unreadable: all of it") << etag << factsGarbled << etag << QByteArray() << 1 << false;
        QTest::newRow("a weak ETag keeps no facts: all of it")
            << Response{.body = body, .headers = {{"ETag", "W/\"v1\""}}, .conditional = true} << unchanged
            << Response{.body = body, .headers = {{"ETag", "W/\"v1\""}}, .conditional = true} << QByteArray() << 1
            << false;
    }

    void aStoredPackageIsAskedForConditionally()
    {
#ifndef Q_OS_LINUX
        QSKIP("changes the facts with Linux's extended attribute calls");
#else
        QFETCH(TestHttpsServer::Response, first);
        QFETCH(PackageChange, change);
        QFETCH(TestHttpsServer::Response, second);
        QFETCH(QByteArray, asked);
        QFETCH(int, requests);
        QFETCH(bool, notModified);
        TestPlace place;
        StandInChecker checker;
        checker.keepJudgedPackages();
        server.route(packagePath, first);
        const InstallerEnvironment environment = place.environment(server.url(packagePath), checker.path());
        QCOMPARE(describe(runOnce(environment).last()), QStringLiteral("done"));
        QVERIFY(fileContents(place.packagePath()) == first.body);
        change(place.packagePath());
        server.route(packagePath, second);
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
        if (notModified)
            QCOMPARE(server.lastBodySent(), 0);
        QVERIFY(fileContents(place.packagePath()) == second.body);
        QCOMPARE(progressValues(phases).last(), 1.0);
        QCOMPARE(place.opened.size(), 2);
        QCOMPARE(folderContents(place), QStringList{"zandorup_client.pkg"});
        const QList<QByteArray> judged = checker.judgedPackages();
        QCOMPARE(judged.size(), 2);
        for (const QByteArray &package : judged)
            QVERIFY(package == first.body || package == second.body);
        QVERIFY(judged.contains(second.body));
#endif
    }

    // A package replaced by another process while it is read again is not taken for the stored
    // one: the facts belong to the file they were written on.
    void storedFactsBelongToTheirFile()
    {
        TestPlace place;
        const QByteArray body = packageBytes(1000);
        writeFile(place.packagePath(), body);
        const StoredPackageFacts facts{server.url(packagePath), "\"v\"", body.size(),
                                       QCryptographicHash::hash(body, QCryptographicHash::Sha256)};
        if (!keepFacts(place.packagePath(), facts))
            QSKIP("this volume keeps no extended attributes");
        QCOMPARE(factsOf(place.packagePath()), std::optional(facts));
        QVERIFY(storedPackageMatches(place.packagePath(), facts));

        // The same bytes in another file under the name: it carries no facts.
        const QString other = place.downloads() + "/other";
        writeFile(other, body);
        QVERIFY(QFile::remove(place.packagePath()));
        QVERIFY(QFile::rename(other, place.packagePath()));
        QVERIFY(!factsOf(place.packagePath()));
        QVERIFY(!storedPackageMatches(place.packagePath(), facts));
    }

    // Each row arranges its failure and says where the run downloads from; a server of its
    // own stays alive for the run in `own`.
    void transportFailuresKeepTheEarlierPackage_data()
    {
        QTest::addColumn<Arrangement>("arrange");
        QTest::addColumn<QString>("expected"); // empty: any German text

        const QByteArray body = packageBytes(400000);
        const auto routed = [this](TestHttpsServer::Response response) {
            return Arrangement([this, response](std::unique_ptr<TestHttpsServer> &) {
                server.route(packagePath, response);
                return server.url(packagePath);
            });
        };
        const auto ownServer = [body](TestHttpsServer::Certificate certificate) {
            return Arrangement([body, certificate](std::unique_ptr<TestHttpsServer> &own) {
                own = std::make_unique<TestHttpsServer>(certificate);
                own->route(packagePath, {.body = body});
                return own->url(packagePath);
            });
        };
        using Cut = TestHttpsServer::Cut;

        QTest::newRow("connection refused") << Arrangement([this](std::unique_ptr<TestHttpsServer> &) {
            QUrl location = server.url(packagePath);
            QTcpServer closed; // a port that was just free, and is again once this returns
            if (closed.listen(QHostAddress::LocalHost))
                location.setPort(closed.serverPort());
            return location;
        }) << "Download fehlgeschlagen: Verbindung verweigert";
        QTest::newRow("unknown host") << Arrangement([this](std::unique_ptr<TestHttpsServer> &) {
            QUrl location = server.url(packagePath);
            location.setHost(QStringLiteral("nonexistent.invalid"));
            return location;
        }) << "Download fehlgeschlagen: Host nonexistent.invalid konnte nicht gefunden werden";
        // Secure Transport (a Mac without OpenSSL) names every failure of the chain as untrusted.
        const bool secureTransport = QSslSocket::activeBackend() == QStringLiteral("securetransport");
        QTest::newRow("untrusted certificate")
            << ownServer(TestHttpsServer::Certificate::untrusted)
            << QStringLiteral("Download fehlgeschlagen: Im Ablauf des SSL-Protokolls ist ein Fehler aufgetreten.: ")
                   + (secureTransport
                          ? QStringLiteral("Das oberste Zertifikat der Zertifizierungsstelle ist für diesen "
                                           "Fall nicht vertrauenswürdig")
                          : QStringLiteral("Das Zertifikat ist selbstsigniert und daher nicht "
                                           "vertrauenswürdig"));
        QTest::newRow("certificate for another host")
            << ownServer(TestHttpsServer::Certificate::otherHost)
            << "Download fehlgeschlagen: Im Ablauf des SSL-Protokolls ist ein Fehler aufgetreten.: Der Name des Hosts "
               "ist keiner aus der Liste der für dieses Zertifikat gültigen Hosts";
        QTest::newRow("body cut short") << routed({.body = body, .cut = {body.size() / 2}}) << "";
        QTest::newRow("connection reset") << routed({.body = body, .cut = {body.size() / 2, Cut::Kind::reset}})
                                          << "Download fehlgeschlagen: Verbindung beendet";
        QTest::newRow("no data for the transfer time-out")
            << routed({.body = body, .cut = {body.size() / 2, Cut::Kind::stall}})
            << "Download fehlgeschlagen: Der Server hat 2 Sekunden lang keine Daten gesendet. Bitte prüfen Sie die "
               "Internetverbindung und versuchen Sie es erneut.";
        QTest::newRow("redirect from https to http")
            << routed({.status = 302, .headers = {{"Location", "http://127.0.0.1:9/pkg"}}})
            << "Download fehlgeschlagen: Unsichere Weiterleitung";
    }

    void transportFailuresKeepTheEarlierPackage()
    {
        QFETCH(Arrangement, arrange);
        QFETCH(QString, expected);
        TestPlace place;
        writeFile(place.packagePath(), earlierPackage);
        std::unique_ptr<TestHttpsServer> own;
        InstallerEnvironment environment = place.environment(arrange(own), {});
        environment.session.transferTimeout = std::chrono::seconds(2);

        const QString message = fetch(environment).failure();
        QVERIFY2(message.startsWith("Download fehlgeschlagen: ") && message.size() > 25, qPrintable(message));
        if (!expected.isEmpty())
            QCOMPARE(message, expected);
        QCOMPARE(fileContents(place.packagePath()), earlierPackage);
    }

    void failedMoveShowsTheFileSystemsText_data()
    {
        QTest::addColumn<PlaceSetUp>("arrange");   // puts the obstacle in the way
        QTest::addColumn<PlaceCheck>("untouched"); // what the failure must leave as it was
        QTest::addColumn<QString>("expected");     // %1: the Downloads folder
        QTest::newRow("a folder at the target, never deleted") << PlaceSetUp(
            [](TestPlace &place, InstallerEnvironment &) {
                QVERIFY(QDir().mkpath(place.packagePath() + QStringLiteral("/inside")));
                writeFile(place.packagePath() + QStringLiteral("/inside/kept"), "kept");
            }) << PlaceCheck([](const TestPlace &place) {
            QCOMPARE(fileContents(place.packagePath() + QStringLiteral("/inside/kept")), QByteArray("kept"));
        }) << "Das Paket kann nicht unter „%1/zandorup_client.pkg“ abgelegt werden: Ein Ordner ist im Weg";
    }

    void failedMoveShowsTheFileSystemsText()
    {
        QFETCH(PlaceSetUp, arrange);
        QFETCH(PlaceCheck, untouched);
        QFETCH(QString, expected);
        TestPlace place;
        server.route(packagePath, {.body = packageBytes(10000)});
        InstallerEnvironment environment = place.environment(server.url(packagePath), {});
        arrange(place, environment);

        QCOMPARE(fetch(environment).failure(), expected.arg(place.downloads()));
        untouched(place);
        // The body's partial is gone either way.
        QCOMPARE(QDir(place.downloads()).entryList(QDir::Files | QDir::Hidden), QStringList());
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

    // Every file-system error the download can meet reads German, whatever the C library says.
    void fileSystemErrorsReadGerman_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("read-only volume") << EROFS << "Das Dateisystem ist schreibgeschützt";
        QTest::newRow("quota") << EDQUOT << "Das Speicherkontingent ist ausgeschöpft";
        QTest::newRow("folder in the way") << EISDIR << "Ein Ordner ist im Weg";
        QTest::newRow("file in the way of a folder") << ENOTDIR << "Ein Teil des Pfades ist kein Ordner";
        QTest::newRow("input/output error") << EIO << "Ein-/Ausgabefehler beim Zugriff auf den Datenträger";
        QTest::newRow("name too long") << ENAMETOOLONG << "Der Dateiname ist zu lang";
        QTest::newRow("no permission (Qt's text)") << EACCES << "Zugriff verweigert";
        QTest::newRow("not allowed") << EPERM << "Vorgang nicht erlaubt";
        QTest::newRow("no space (Qt's text)") << ENOSPC << "Kein freier Speicherplatz auf dem Gerät vorhanden";
        QTest::newRow("network volume: stale") << ESTALE << "Die Datei auf dem Netzlaufwerk ist nicht mehr gültig";
        QTest::newRow("network volume: timed out") << ETIMEDOUT << "Das Netzlaufwerk antwortet nicht rechtzeitig";
        QTest::newRow("network volume: host down")
            << EHOSTDOWN << "Der Server des Netzlaufwerks ist nicht eingeschaltet";
        QTest::newRow("network volume: not connected") << ENOTCONN << "Das Netzlaufwerk ist nicht verbunden";
        QTest::newRow("network volume: network down") << ENETDOWN << "Das Netzwerk ist nicht verfügbar";
        QTest::newRow("no locks") << ENOLCK << "Das Laufwerk kann keine Dateisperren vergeben";
        QTest::newRow("any other number") << 9999 << "Unbekannter Dateisystemfehler (Nummer 9999)";
    }

    void fileSystemErrorsReadGerman()
    {
        QFETCH(int, number);
        QFETCH(QString, text);
        QCOMPARE(fileSystemErrorText(number), text);
    }

    // A failure names its file or folder; where the platform guards user folders (macOS), a
    // refusal says where the user allows access, and nothing else does.
    void folderFailuresNameThePlaceAndTheWayOut_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<QString>("expected");
        const QString start =
            QStringLiteral("Das Paket kann nicht im Ordner „/Users/a/Downloads“ gespeichert werden: ");
        const QString hint =
            QStringLiteral(". Bitte erlauben Sie dem Programm den Zugriff unter „Systemeinstellungen › "
                           "Datenschutz & Sicherheit › Dateien und Ordner“ und versuchen Sie es "
                           "erneut.");
        QTest::newRow("not allowed, guarded") << EPERM << true << start + "Vorgang nicht erlaubt" + hint;
        QTest::newRow("no access, guarded") << EACCES << true << start + "Zugriff verweigert" + hint;
        QTest::newRow("no space, guarded")
            << ENOSPC << true << start + "Kein freier Speicherplatz auf dem Gerät vorhanden";
        QTest::newRow("not allowed, unguarded") << EPERM << false << start + "Vorgang nicht erlaubt";
    }

    void folderFailuresNameThePlaceAndTheWayOut()
    {
        QFETCH(int, number);
        QFETCH(bool, guarded);
        QFETCH(QString, expected);
        QCOMPARE(folderFailureText(QStringLiteral("Das Paket kann nicht im Ordner „%1“ gespeichert werden"),
                                   QStringLiteral("/Users/a/Downloads"), number, guarded),
                 expected);
    }

    // A read-only Downloads volume, with the C library speaking English: the user reads German.
    void aReadOnlyVolumeSaysSoInGerman()
    {
#ifndef Q_OS_LINUX
        QSKIP("mounts a file system the Linux way");
#else
        QCOMPARE(QString::fromLocal8Bit(std::strerror(EROFS)), QStringLiteral("Read-only file system"));
        TestPlace place;
        const QByteArray folder = QFile::encodeName(place.downloads());
        MOUNT_SMALL_FILE_SYSTEM_OR_SKIP(folder);
        writeFile(place.packagePath(), earlierPackage);
        QCOMPARE(::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        server.route(packagePath, {.body = packageBytes(10000)});

        QCOMPARE(fetchInto(place).failure(),
                 QStringLiteral("Download fehlgeschlagen: Das Paket kann nicht im Ordner „%1“ "
                                "gespeichert werden: Das Dateisystem ist schreibgeschützt")
                     .arg(place.downloads()));
        QCOMPARE(folderContents(place), QStringList{"zandorup_client.pkg"});
        QCOMPARE(fileContents(place.packagePath()), earlierPackage);
#endif
    }

    // A body that breaks off is continued by the next run when a strong validator vouches
    // for it; otherwise the next run starts over. Either way the stored package is the
    // served file, whole, and nothing else is left in the folder.
    void continuesAfterABreak_data()
    {
        QTest::addColumn<QByteArray>("validator");           // "Name: value" lines of the first response, or empty
        QTest::addColumn<TestHttpsServer::Cut::Kind>("cut"); // how the first body breaks off
        QTest::addColumn<NextResponse>("next");              // what the server answers on the next request
        QTest::addColumn<bool>("rangeAsked");
        QTest::addColumn<bool>("continued");  // the kept bytes were used
        QTest::addColumn<QString>("refused"); // why the next answer is refused (the one after starts over); or empty

        using Kind = TestHttpsServer::Cut::Kind;
        using Response = TestHttpsServer::Response;
        const NextResponse same = [](Response first) {
            first.cut = {};
            first.ranges = true;
            return first;
        };
        const NextResponse changed = [](const Response &) {
            return Response{.body = packageBytes(300001), .headers = {{"ETag", "\"v2\""}}, .ranges = true};
        };
        const NextResponse noRanges = [](Response first) {
            first.cut = {};
            return first;
        };
        const NextResponse wrongRange = [same](const Response &first) {
            Response next = same(first);
            const qsizetype cut = first.cut.after, total = first.body.size();
            next.forcedContentRange =
                "bytes 0-" + QByteArray::number(total - cut - 1) + '/' + QByteArray::number(total);
            return next;
        };
        const NextResponse moreThanTheRange = [same](const Response &first) {
            Response next = same(first);
            const qsizetype cut = first.cut.after, total = first.body.size();
            next.forcedContentRange = "bytes " + QByteArray::number(cut) + '-' + QByteArray::number(total - 1) + '/'
                                      + QByteArray::number(total);
            next.body += "and more";
            next.announceLength = false;
            return next;
        };
        const NextResponse otherFileIfRangeIgnored = [](const Response &first) {
            QByteArray other = first.body;
            other[10] = char(~other[10]); // same length: only the validator tells the two apart
            return Response{.body = other, .headers = {{"ETag", "\"v2\""}}, .ranges = true, .ignoreIfRange = true};
        };

        const QString none;
        const QString moreThanAnnounced = QStringLiteral(
            "Download fehlgeschlagen: Der Server hat mehr Daten gesendet als angekündigt (mehr als 400000 Bytes). Die "
            "Datei wurde nicht übernommen; bitte versuchen Sie es erneut.");
        QTest::newRow("strong ETag, same file: 206 appends")
            << QByteArray("ETag: \"v1\"") << Kind::reset << same << true << true << none;
        QTest::newRow("Last-Modified a day before Date, same file: 206 appends")
            << QByteArray("Last-Modified: Tue, 15 Dec 2026 10:00:00 GMT\nDate: Wed, 16 Dec 2026 10:00:00 GMT")
            << Kind::close << same << true << true << none;
        QTest::newRow("Last-Modified equal to Date: weak, no range asked")
            << QByteArray("Last-Modified: Wed, 16 Dec 2026 10:00:00 GMT\nDate: Wed, 16 Dec 2026 10:00:00 GMT")
            << Kind::close << same << false << false << none;
        QTest::newRow("file changed on the server: 200, the new file whole")
            << QByteArray("ETag: \"v1\"") << Kind::close << changed << true << false << none;
        QTest::newRow("server ignores ranges: 200 from the start")
            << QByteArray("ETag: \"v1\"") << Kind::close << noRanges << true << false << none;
        QTest::newRow("weak ETag: no range asked")
            << QByteArray("ETag: W/\"v1\"") << Kind::close << same << false << false << none;
        QTest::newRow("no validator: no range asked") << QByteArray() << Kind::reset << same << false << false << none;
        QTest::newRow("other bytes than asked: refused, then started over")
            << QByteArray("ETag: \"v1\"") << Kind::close << wrongRange << true << false << unexpected;
        QTest::newRow("a 206 of another file, If-Range ignored: refused, then started over")
            << QByteArray("ETag: \"v1\"") << Kind::close << otherFileIfRangeIgnored << true << false << unexpected;
        QTest::newRow("more bytes than the range announces: refused, then started over")
            << QByteArray("ETag: \"v1\"") << Kind::close << moreThanTheRange << true << false << moreThanAnnounced;
    }

    void continuesAfterABreak()
    {
        QFETCH(QByteArray, validator);
        QFETCH(TestHttpsServer::Cut::Kind, cut);
        QFETCH(NextResponse, next);
        QFETCH(bool, rangeAsked);
        QFETCH(bool, continued);
        QFETCH(QString, refused);
        TestPlace place;
        writeFile(place.packagePath(), earlierPackage);
        const QByteArray body = packageBytes(400000);
        QList<QPair<QByteArray, QByteArray>> headers;
        for (const QByteArray &line : validator.split('\n'))
            if (!line.isEmpty())
                headers.append({line.left(line.indexOf(':')), line.mid(line.indexOf(':') + 2)});
        const TestHttpsServer::Response first{.body = body, .headers = headers, .cut = {body.size() * 6 / 10, cut}};
        server.route(packagePath, first);
        const InstallerEnvironment environment = place.environment(server.url(packagePath), {});

        QVERIFY(fetch(environment).failure().startsWith("Download fehlgeschlagen: "));
        const QStringList afterBreak = rangeAsked
                                           ? QStringList{partialAndFacts[0], partialAndFacts[1], "zandorup_client.pkg"}
                                           : QStringList{"zandorup_client.pkg"};
        QCOMPARE(folderContents(place), afterBreak);
        // A reset may lose what the kernel had not yet handed over: the kept bytes are a start of the body.
        const QByteArray keptBytes = fileContents(place.downloads() + "/" + partialName);
        if (rangeAsked)
            QVERIFY(!keptBytes.isEmpty() && body.left(first.cut.after).startsWith(keptBytes));

        const TestHttpsServer::Response second = next(first);
        server.route(packagePath, second);
        Fetched fetched = fetch(environment);
        const QByteArray head = server.requests().last();
        QCOMPARE(TestHttpsServer::headerOf(head, "Range"),
                 rangeAsked ? "bytes=" + QByteArray::number(keptBytes.size()) + '-' : QByteArray());
        QCOMPARE(TestHttpsServer::headerOf(head, "If-Range"), rangeAsked ? headers.first().second : QByteArray());
        QCOMPARE(TestHttpsServer::headerOf(head, "Accept-Encoding"), QByteArray("identity"));

        if (!refused.isEmpty()) {
            QCOMPARE(fetched.failure(), refused);
            QCOMPARE(fileContents(place.packagePath()), earlierPackage);
            QCOMPARE(folderContents(place), QStringList{"zandorup_client.pkg"});
            fetched = fetch(environment); // starts over
            QCOMPARE(TestHttpsServer::headerOf(server.requests().last(), "Range"), QByteArray());
        }
        QCOMPARE(fetched.stored(), place.packagePath());
        QVERIFY(fileContents(place.packagePath()) == second.body);
        QCOMPARE(folderContents(place), QStringList{"zandorup_client.pkg"});
        const QList<double> &fractions = fetched.fractions;
        // Progress of a continued body starts where the kept bytes end.
        const double keptFraction = double(keptBytes.size()) / double(body.size());
        if (continued)
            QCOMPARE(fractions.value(0), keptFraction);
        if (second.announceLength)
            QCOMPARE(fractions.last(), 1.0);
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
        server.route(
            packagePath,
            {.body = body, .headers = etag, .chunks = 100, .pause = std::chrono::milliseconds(40), .ranges = true});
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList arguments{server.url(packagePath).toString(), place.downloads(), checker.path()};
        if (!killed)
            arguments << QStringLiteral("--close-when-downloading");
        program.start(QStringLiteral(RUN_IN_WINDOW), arguments);
        const QString partial = place.downloads() + "/" + partialName;
        if (killed) {
            WAIT_UNTIL(QFileInfo(partial).size() > body.size() / 5, std::chrono::seconds(20),
                       QStringLiteral("a fifth of the package in the partial"));
            program.kill();
        }
        QVERIFY(program.waitForFinished(20000));
        if (!killed) {
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
        }
        QCOMPARE(folderContents(place), partialAndFacts);
        const qint64 kept = QFileInfo(partial).size();
        QVERIFY(kept > 0 && kept < body.size());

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
        server.route(packagePath,
                     {.body = packageBytes(1024 * 1024), .chunks = 100, .pause = std::chrono::milliseconds(40)});
        for (int round = 0; round < 10; ++round) {
            QProcess program;
            program.start(QStringLiteral(RUN_IN_WINDOW), {server.url(packagePath).toString(), place.downloads(),
                                                          checker.path(), QStringLiteral("--close-at-once")});
            QVERIFY(program.waitForFinished(20000));
            // Only the test platform's own remarks may stand there.
            QStringList complaints = QString::fromUtf8(program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
            complaints.removeIf([](const QString &line) {
                return line.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))
                       || line == QLatin1String("This plugin does not support propagateSizeHints()");
            });
            QCOMPARE(complaints, QStringList());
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
        server.route(
            packagePath,
            {.body = body, .headers = headers, .chunks = 100, .pause = std::chrono::milliseconds(30), .ranges = true});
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
        server.route(packagePath, {.body = body, .chunks = 100, .pause = std::chrono::milliseconds(30)});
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
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.readAllStandardOutput().trimmed(), QByteArray("done"));
        QVERIFY(fileContents(place.packagePath()) == body);
        const QList<QByteArray> judged = checker.judgedPackages();
        QCOMPARE(judged.size(), 1);
        QVERIFY(judged.first() == body);
#endif
    }

    // A full disk: the user reads why, the space comes back, the earlier package stays.
    void aFullDiskSaysSoAndKeepsTheEarlierPackage()
    {
#ifndef Q_OS_LINUX
        QSKIP("mounts a file system the Linux way");
#else
        TestPlace place;
        const QByteArray folder = QFile::encodeName(place.downloads());
        MOUNT_SMALL_FILE_SYSTEM_OR_SKIP(folder);
        writeFile(place.packagePath(), earlierPackage);
        server.route(packagePath,
                     {.body = packageBytes(2 * 1024 * 1024), .headers = {{"ETag", "\"full\""}}, .chunks = 4});

        const QList<InstallPhase> phases = runInto(place);

        QCOMPARE(lastMessage(phases), QStringLiteral("Download fehlgeschlagen: Das Paket kann nicht im Ordner „%1“ "
                                                     "gespeichert werden: Kein freier Speicherplatz auf dem Gerät "
                                                     "vorhanden")
                                          .arg(place.downloads()));
        QCOMPARE(fileContents(place.packagePath()), earlierPackage);
        QCOMPARE(folderContents(place), QStringList{"zandorup_client.pkg"});
#endif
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

    void extraCertificatesAddToTheSystemRoots()
    {
        const QList<QSslCertificate> system = QSslConfiguration::defaultConfiguration().caCertificates();
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(TestHttpsServer::certificate("ca.pem"));
        QCOMPARE(extra.size(), 1);
        const QList<QSslCertificate> trusted = tlsTrustingAlso(TestHttpsServer::certificate("ca.pem")).caCertificates();
        QCOMPARE(trusted.size(), system.size() + 1);
        QVERIFY(trusted.contains(extra.first()));
        for (const QSslCertificate &root : system)
            QVERIFY(trusted.contains(root));
        QCOMPARE(tlsTrustingAlso(QString()).caCertificates(), system);
        QCOMPARE(tlsTrustingAlso(QString()).protocol(), QSsl::TlsV1_2OrLater);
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

    // The session lets go of its delegate once its thread has delivered the last report, so
    // that nothing of a download outlives it.
    void theSessionLetsGoOfItsDelegateAfterTheLastReport()
    {
        TestPlace place;
        server.route(packagePath, {.body = packageBytes(20000)});
        bool finished = false;
        auto delegate = std::make_shared<DownloadProgressDelegate>(
            [](double) {}, [&finished](DownloadOutcome) { postToGuiThread([&finished] { finished = true; }); });
        const std::weak_ptr<DownloadProgressDelegate> watched = delegate;
        {
            DownloadSessionConfiguration configuration;
            configuration.extraCaCertificates = TestHttpsServer::certificate(QStringLiteral("ca.pem"));
            configuration.downloadFolders = [&place] { return QStringList{place.downloads()}; };
            DownloadSession session(configuration, std::move(delegate));
            session.startDownloadTask(server.url(packagePath));
            WAIT_UNTIL(finished, std::chrono::seconds(20), QStringLiteral("the download's outcome"));
        }
        WAIT_UNTIL(watched.expired(), std::chrono::seconds(5), QStringLiteral("the delegate to be released"));
        QCOMPARE(folderContents(place), QStringList{"zandorup_client.pkg"});
    }
};

INSTALLHELPER_TEST_MAIN(QCoreApplication, Download)
#include "tst_download.moc"
