// The download session alone, against the test HTTPS server and real folders, without a view
// model or a checker: which answers it takes, which it refuses and why, how a break is
// continued, where the package is placed, and what the user reads when it cannot be.

#include "DownloadFixtures.h"
#include "TestEnvironment.h"
#include "TestHttpsServer.h"
#include "TestMain.h"
#include "Wait.h"
#include "download/DownloadProgressDelegate.h"
#include "download/DownloadSession.h"
#include "download/files/PartialDownload.h"
#include "download/files/Sha256.h"
#include "download/files/StoredPackage.h"
#include "download/texts/DownloadTexts.h"
#include "download/transport/CurlTransfer.h"
#include "download/transport/ServerChain.h"
#include "shared/FileSystemError.h"
#include "shared/GuiThread.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Arranges a transport failure; gives the location to download from. A server of the row's own
// is kept in the argument for as long as the session needs it.
using Arrangement = std::function<QUrl(std::unique_ptr<TestHttpsServer> &own)>;
// Puts something in a session's way, in its folders or its settings.
using PlaceSetUp = std::function<void(TestPlace &place, InstallerEnvironment &environment)>;
// Checks, with the test's own assertions, what a session must have left as it was.
using PlaceCheck = std::function<void(const TestPlace &place)>;
// The server's answer to the request after a break, made from its first answer.
using NextResponse = std::function<TestHttpsServer::Response(const TestHttpsServer::Response &first)>;

// Whether a server of the test's own takes connections on `port` of loopback yet.
bool listens(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(100);
}

} // namespace

Q_DECLARE_METATYPE(Arrangement)
Q_DECLARE_METATYPE(PlaceSetUp)
Q_DECLARE_METATYPE(PlaceCheck)
Q_DECLARE_METATYPE(NextResponse)
Q_DECLARE_METATYPE(TestHttpsServer::Cut::Kind)
Q_DECLARE_METATYPE(TestHttpsServer::Response)

class DownloadSessionTest : public QObject {
    Q_OBJECT

    TestHttpsServer server;

    // The package's location on the test server, fetched into `place`.
    Fetched fetchInto(TestPlace &place) { return fetch(place.environment(server.url(packagePath), {})); }

private slots:
    void initTestCase() { QVERIFY(useOnlyTheProgramsGermanTexts()); }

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

    // Bytes kept from a break stay for later when a login page, a missing page or a server that
    // is down answers in between: none of them says anything of the file they came from.
    void anAnswerInBetweenLeavesTheKeptBytes_data()
    {
        QTest::addColumn<TestHttpsServer::Response>("between");
        QTest::addColumn<QString>("told"); // a part of the failure
        QTest::newRow("a login page") << TestHttpsServer::Response{.body = "<html>Anmeldung</html>",
                                                                   .headers = {{"Content-Type", "text/html"}}}
                                      << "Webseite";
        for (const int status : {404, 500, 503})
            QTest::addRow("status %d", status)
                << TestHttpsServer::Response{.status = status, .body = "<html>Fehler</html>"}
                << downloadText::unexpectedResponse();
    }

    void anAnswerInBetweenLeavesTheKeptBytes()
    {
        QFETCH(TestHttpsServer::Response, between);
        QFETCH(QString, told);
        TestPlace place;
        const QByteArray body = packageBytes(400000);
        const QList<QPair<QByteArray, QByteArray>> etag{{"ETag", "\"kept\""}};
        server.route(packagePath, {.body = body, .headers = etag, .cut = {body.size() / 2}});
        const InstallerEnvironment environment = place.environment(server.url(packagePath), {});
        QVERIFY(fetch(environment).failure().startsWith("Download fehlgeschlagen: "));
        const QByteArray kept = fileContents(place.downloads() + "/" + partialName);
        QVERIFY(!kept.isEmpty());

        server.route(packagePath, between);
        QVERIFY(fetch(environment).failure().contains(told));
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
        WAIT_UNTIL(server.lastAnswerOver(), std::chrono::seconds(10),
                   QStringLiteral("the server to see the client go"));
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
        // Its issuer named (itself), whatever the TLS stack calls the failure of the chain.
        QTest::newRow("untrusted certificate")
            << ownServer(TestHttpsServer::Certificate::untrusted)
            << QStringLiteral("Download fehlgeschlagen: Das Zertifikat des Servers stammt von einer "
                              "Zertifizierungsstelle („127.0.0.1“), der dieses System nicht vertraut. In Firmennetzen "
                              "prüft oft ein Proxy-Server die verschlüsselten Verbindungen; dann muss dessen "
                              "Stammzertifikat auf diesem Rechner installiert sein. Bitte fragen Sie Ihre "
                              "IT-Abteilung.");
        QTest::newRow("certificate for another host")
            << ownServer(TestHttpsServer::Certificate::otherHost)
            << "Download fehlgeschlagen: Im Ablauf des SSL-Protokolls ist ein Fehler aufgetreten: Der Name des Hosts "
               "ist keiner aus der Liste der für dieses Zertifikat gültigen Hosts.";
        // Only a chain whose one fault is its authority names it, and the company network.
        QTest::newRow("untrusted certificate for another host")
            << ownServer(TestHttpsServer::Certificate::untrustedOtherHost)
            << "Download fehlgeschlagen: Im Ablauf des SSL-Protokolls ist ein Fehler aufgetreten: Der Name des Hosts "
               "ist keiner aus der Liste der für dieses Zertifikat gültigen Hosts.";
        QTest::newRow("body cut short") << routed({.body = body, .cut = {body.size() / 2}}) << "";
        QTest::newRow("no length, closed without TLS's close_notify")
            << routed({.body = body, .announceLength = false, .cut = {body.size() / 2, Cut::Kind::noCloseNotify}})
            << "";
        QTest::newRow("connection reset") << routed({.body = body, .cut = {body.size() / 2, Cut::Kind::reset}})
                                          << "Download fehlgeschlagen: Verbindung beendet";
        QTest::newRow("no data for the transfer time-out")
            << routed({.body = body, .cut = {body.size() / 2, Cut::Kind::stall}})
            << "Download fehlgeschlagen: Der Server „127.0.0.1“ hat 2 Sekunden lang keine Daten gesendet. Bitte prüfen "
               "Sie die "
               "Internetverbindung und versuchen Sie es erneut.";
        QTest::newRow("redirect to a host that is not found")
            << routed({.status = 302, .headers = {{"Location", "https://mirror.invalid/pkg"}}})
            << "Download fehlgeschlagen: Host mirror.invalid konnte nicht gefunden werden";
        QTest::newRow("redirect from https to http")
            << routed({.status = 302, .headers = {{"Location", "http://127.0.0.1:9/pkg"}}})
            << "Download fehlgeschlagen: Unsichere Weiterleitung";
        QTest::newRow("redirects without end") << routed({.status = 302, .headers = {{"Location", packagePath}}})
                                               << "Download fehlgeschlagen: " + downloadText::tooManyRedirects();
        // What is no HTTP answer at all is the server's unexpected answer, never a redirection's fault.
        const QString unexpected = "Download fehlgeschlagen: " + downloadText::unexpectedResponse();
        QTest::newRow("an answer in HTTP/0.9") << routed({.statusLine = "-", .body = body}) << unexpected;
        QTest::newRow("an HTTP version nobody speaks")
            << routed({.statusLine = "HTTP/7.3 200 OK", .body = body}) << unexpected;
        QTest::newRow("a status of four digits")
            << routed({.statusLine = "HTTP/1.1 2000 OK", .body = body}) << unexpected;
        // Which of two addresses is meant, nobody can say: neither is followed, nor both joined.
        QTest::newRow("a redirection with two different Location fields")
            << routed({.status = 302, .headers = {{"Location", packagePath}, {"Location", "/elsewhere"}}})
            << unexpected;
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

    // An HTTP/2 origin (tests/helpers/h2_origin.py) that resets the stream with NO_ERROR in the
    // middle of the body: never taken for the whole body, the earlier package stays. libcurl
    // takes such a reset for the end of a body without a length and tells END_STREAM from it
    // nowhere, so an HTTP/2 body without a length is broken off at its head and asked for again
    // over HTTP/1.1, where its last chunk proves it whole or its absence cut.
    void anHttp2BodyIsPlacedOnlyWhenItsEndIsProven_data()
    {
        QTest::addColumn<bool>("length");
        QTest::addColumn<int>("resetAfter");   // negative: whole, with END_STREAM
        QTest::addColumn<QString>("expected"); // "placed", or the failure, %1 the bytes that arrived
        const QString noLength =
            QStringLiteral("Download fehlgeschlagen: Die Verbindung wurde beendet, ohne dass feststeht, dass die Datei "
                           "vollständig übertragen war (%1 Bytes erhalten).");
        QTest::newRow("a length, whole") << true << -1 << "placed";
        QTest::newRow("a length, reset with NO_ERROR halfway")
            << true << 150000
            << QStringLiteral("Download fehlgeschlagen: Die Verbindung wurde beendet, bevor die Datei vollständig "
                              "übertragen war (%1 von 300000 Bytes).");
        QTest::newRow("no length, cut halfway") << false << 150000 << noLength;
        QTest::newRow("no length, whole: asked again over HTTP/1.1") << false << -1 << "placed";
    }

    void anHttp2BodyIsPlacedOnlyWhenItsEndIsProven()
    {
        QFETCH(bool, length);
        QFETCH(int, resetAfter);
        QFETCH(QString, expected);
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import h2")})
            != 0)
            QSKIP("needs Debian's python3-h2 for an HTTP/2 origin");
        TestPlace place;
        writeFile(place.packagePath(), earlierPackage);
        const QByteArray body = packageBytes(300000);
        QTemporaryDir scratch;
        writeFile(scratch.filePath(QStringLiteral("body")), body);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        QStringList arguments{QStringLiteral(H2_ORIGIN),
                              QStringLiteral("--port"),
                              QString::number(port),
                              QStringLiteral("--certificate"),
                              TestHttpsServer::certificate(QStringLiteral("server.pem")),
                              QStringLiteral("--key"),
                              TestHttpsServer::certificate(QStringLiteral("server.key")),
                              QStringLiteral("--body"),
                              scratch.filePath(QStringLiteral("body")),
                              QStringLiteral("--reset-after"),
                              QString::number(resetAfter)};
        if (!length)
            arguments << QStringLiteral("--no-length");
        QProcess origin;
        origin.start(QStringLiteral("/usr/bin/python3"), arguments);
        const auto stop = qScopeGuard([&origin] {
            origin.kill();
            origin.waitForFinished();
        });
        WAIT_UNTIL(listens(port), std::chrono::seconds(20), QStringLiteral("the HTTP/2 origin to listen"));
        QUrl location = server.url(packagePath);
        location.setPort(port);

        const Fetched fetched = fetch(place.environment(location, {}));

        if (expected == "placed") {
            QCOMPARE(fetched.stored(), place.packagePath());
            QVERIFY(fileContents(place.packagePath()) == body);
        } else {
            // Of what the origin sent before the reset, some may not be delivered: the count is of
            // what arrived, which is never more.
            const QString told = fetched.failure();
            const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("\\((\\d+) ")).match(told);
            QVERIFY2(count.hasMatch() && count.captured(1).toInt() <= (resetAfter < 0 ? 300000 : resetAfter),
                     qPrintable(told));
            QCOMPARE(told, expected.arg(count.captured(1)));
            QCOMPARE(fileContents(place.packagePath()), earlierPackage);
        }
    }

    // Real nginx where it answers unlike the test server: over HTTP/2 with a body filter (ssi), so
    // without a length, which is broken off at its head and asked for again over HTTP/1.1
    // (chunked there, its last chunk proving it whole); and with a gzip file sent whatever the
    // request asked (gzip_static always), which is decoded and judged by its decoded bytes.
    void realNginxDelivers_data()
    {
        QTest::addColumn<QString>("location");      // nginx's settings for the package's folder
        QTest::addColumn<QStringList>("protocols"); // of the requests nginx logged, in order
        QTest::newRow("HTTP/2, ssi on: no length") << "ssi on; ssi_types *;" << QStringList{"HTTP/2.0", "HTTP/1.1"};
        QTest::newRow("a gzip file whatever was asked") << "gzip_static always;" << QStringList{"HTTP/2.0"};
    }

    void realNginxDelivers()
    {
        QFETCH(QString, location);
        QFETCH(QStringList, protocols);
        if (QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")}).isEmpty())
            QSKIP("needs nginx (Debian: nginx)");
        QTemporaryDir work;
        const QString here = work.path();
        QVERIFY(QDir(here).mkpath(QStringLiteral("www/downloads")));
        const QByteArray body = packageBytes(16 << 20);
        writeFile(here + "/www" + packagePath, body);
        QProcess gzip;
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-k"), here + "/www" + packagePath});
        QVERIFY(gzip.waitForFinished() && gzip.exitCode() == 0);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        const QString certificates = TestHttpsServer::certificate({});
        writeFile(here + "/nginx.conf",
                  QStringLiteral("daemon off;\nmaster_process off;\nworker_processes 1;\npid %1/nginx.pid;\n"
                                 "error_log %1/error.log;\nevents { worker_connections 16; }\nhttp {\n"
                                 " log_format protocol '$server_protocol $body_bytes_sent';\n"
                                 " access_log %1/access.log protocol;\n client_body_temp_path %1;\n"
                                 " proxy_temp_path %1;\n fastcgi_temp_path %1;\n uwsgi_temp_path %1;\n"
                                 " scgi_temp_path %1;\n types { application/octet-stream pkg; }\n"
                                 " server {\n  listen 127.0.0.1:%2 ssl http2;\n  ssl_certificate %3server.pem;\n"
                                 "  ssl_certificate_key %3server.key;\n  root %1/www;\n"
                                 "  location /downloads/ { %4 }\n }\n}\n")
                      .arg(here)
                      .arg(port)
                      .arg(certificates, location)
                      .toUtf8());
        QProcess nginx;
        nginx.setProcessChannelMode(QProcess::ForwardedChannels);
        nginx.start(QStringLiteral("/usr/sbin/nginx"),
                    {QStringLiteral("-c"), here + "/nginx.conf", QStringLiteral("-p"), here});
        const auto stop = qScopeGuard([&nginx] {
            nginx.kill();
            nginx.waitForFinished();
        });
        WAIT_UNTIL(listens(port), std::chrono::seconds(20), QStringLiteral("nginx to listen"));
        TestPlace place;
        QUrl at = server.url(packagePath);
        at.setPort(port);

        const Fetched fetched = fetch(place.environment(at, {}));

        QCOMPARE(fetched.stored(), place.packagePath());
        QVERIFY(fileContents(place.packagePath()) == body);
        // nginx logs a request once it is over, which may be a moment after the run.
        QStringList logged;
        WAIT_UNTIL(
            [&] {
                logged = QString::fromLatin1(fileContents(here + "/access.log")).split(u'\n', Qt::SkipEmptyParts);
                return logged.size() >= protocols.size();
            }(),
            std::chrono::seconds(10), QStringLiteral("nginx's log"));
        QStringList seen;
        for (const QString &line : logged)
            seen << line.section(u' ', 0, 0);
        QCOMPARE(seen, protocols);
        // The body broken off at its head: what nginx sent of it filled the buffers on the way, far
        // less than the whole.
        if (protocols.size() > 1)
            QVERIFY2(logged.first().section(u' ', 1).toLongLong() < body.size() / 2, qPrintable(logged.first()));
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
        MOUNT_SMALL_FILE_SYSTEM_OR_SKIP(folder, "1m");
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

    // An announced body that cannot fit on the Downloads volume (8 MiB here) is refused from its
    // head, before its body is fetched, with both sizes and what to free; bytes kept from a break
    // count. A body without a length fails when the volume fills. Either way the earlier package
    // stays as it was.
    void aPackageThatCannotFitIsRefusedFirst_data()
    {
        using Response = TestHttpsServer::Response;
        QTest::addColumn<Response>("first");    // leaves kept bytes when it breaks off; none when empty
        QTest::addColumn<qsizetype>("filler");  // bytes put on the volume after the first run
        QTest::addColumn<Response>("response"); // the answer that must fit
        QTest::addColumn<QString>("expected");  // %1 the Downloads folder; empty: stored
        QTest::addColumn<bool>("partialStays");

        const auto slowly = [](Response response) { // a refusal that fetches the body shows
            response.chunks = 200;
            response.pause = std::chrono::milliseconds(10);
            return response;
        };
        const qsizetype mib = 1024 * 1024;
        const Response large = slowly({.body = packageBytes(12 * mib)});
        const Response resumable{.body = packageBytes(6 * mib + mib / 2), .headers = {{"ETag", "\"r\""}}};
        Response rest = resumable;
        rest.ranges = true;
        Response unannounced = slowly(large);
        unannounced.announceLength = false;
        const QString start = QStringLiteral("Download fehlgeschlagen: Im Ordner „%1“ ist nicht genug Platz für das "
                                             "Paket: Es ist ");
        const QString end = QStringLiteral(" Platz und versuchen Sie es erneut.");

        QTest::newRow("too little room: refused from its head")
            << Response{} << qsizetype(0) << large
            << start + "12,6 MB groß, frei sind nur 8,3 MB. Bitte schaffen Sie dort mindestens 5,3 MB" + end << false;
        QTest::newRow("enough room") << Response{} << qsizetype(0) << Response{.body = packageBytes(4 * mib)}
                                     << QString() << false;
        QTest::newRow("kept bytes count: the rest fits where the whole would not")
            << Response{.body = resumable.body, .headers = resumable.headers, .cut = {6 * mib}} << qsizetype(0) << rest
            << QString() << false;
        QTest::newRow("kept bytes count: the rest does not fit, the kept bytes stay")
            << Response{.body = resumable.body, .headers = resumable.headers, .cut = {4 * mib}} << 3 * mib
            << slowly(rest)
            << start
                   + "6,9 MB groß, davon fehlen noch 2,7 MB, frei sind nur 1,0 MB. Bitte schaffen Sie dort "
                     "mindestens 2,7 MB"
                   + end
            << true;
        QTest::newRow("no length: fails when the volume fills")
            << Response{} << qsizetype(0) << unannounced
            << QStringLiteral("Download fehlgeschlagen: Das Paket kann nicht im Ordner „%1“ gespeichert werden: Kein "
                              "freier Speicherplatz auf dem Gerät vorhanden")
            << false;
    }

    void aPackageThatCannotFitIsRefusedFirst()
    {
#ifndef Q_OS_LINUX
        QSKIP("mounts a file system the Linux way");
#else
        QFETCH(TestHttpsServer::Response, first);
        QFETCH(qsizetype, filler);
        QFETCH(TestHttpsServer::Response, response);
        QFETCH(QString, expected);
        QFETCH(bool, partialStays);
        TestPlace place;
        const QByteArray folder = QFile::encodeName(place.downloads());
        MOUNT_SMALL_FILE_SYSTEM_OR_SKIP(folder, "8m");
        writeFile(place.packagePath(), earlierPackage);
        const QString partial = place.downloads() + "/" + partialName;
        if (!first.body.isEmpty()) {
            server.route(packagePath, first);
            QVERIFY(fetchInto(place).failure().startsWith("Download fehlgeschlagen: "));
            QVERIFY(QFileInfo(partial).size() > 0);
        }
        if (filler > 0)
            writeFile(place.downloads() + "/filler", QByteArray(filler, 'f'));
        const QByteArray kept = fileContents(partial);
        server.route(packagePath, response);

        const Fetched fetched = fetchInto(place);

        if (expected.isEmpty()) {
            QCOMPARE(fetched.stored(), place.packagePath());
            QVERIFY(fileContents(place.packagePath()) == response.body);
            return;
        }
        QCOMPARE(fetched.failure(), expected.arg(place.downloads()));
        QCOMPARE(fileContents(place.packagePath()), earlierPackage);
        QCOMPARE(QFileInfo::exists(partial), partialStays);
        if (partialStays)
            QVERIFY(fileContents(partial) == kept);
        if (response.announceLength) {
            WAIT_UNTIL(server.lastAnswerOver(), std::chrono::seconds(10),
                       QStringLiteral("the server to see the client go"));
            QVERIFY2(server.lastBodySent() < response.body.size() / 4,
                     qPrintable(QString::number(server.lastBodySent())));
        }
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

        // The server's own Content-Length besides the first response's repeat of it.
        const NextResponse sameOnce = [same](const Response &first) {
            Response next = same(first);
            next.headers.removeIf([](const auto &header) { return header.first == "Content-Length"; });
            return next;
        };

        const QString none;
        const QString moreThanAnnounced = QStringLiteral(
            "Download fehlgeschlagen: Der Server hat mehr Daten gesendet als angekündigt (mehr als 400000 Bytes). Die "
            "Datei wurde nicht übernommen; bitte versuchen Sie es erneut.");
        QTest::newRow("strong ETag, same file: 206 appends")
            << QByteArray("ETag: \"v1\"") << Kind::reset << same << true << true << none;
        QTest::newRow("the same Content-Length twice: one length, 206 appends")
            << QByteArray("ETag: \"v1\"\nContent-Length: 400000") << Kind::reset << sameOnce << true << true << none;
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
        if (continued) {
            QCOMPARE(fractions.value(0), keptFraction);
            // The kept bytes' hash, worked out beside the request, and the rest's make the whole.
            const std::optional<PackageFacts> facts = factsOf(place.packagePath());
            QVERIFY(facts);
            QCOMPARE(facts->sha256, QCryptographicHash::hash(second.body, QCryptographicHash::Sha256));
        }
        if (second.announceLength)
            QCOMPARE(fractions.last(), 1.0);
    }

    // A partial that an earlier run left whole (it ended while its bytes were read back) is
    // placed once the server shows it current, without its body fetched again, and the bar
    // shows the reading back; another version on the server replaces it.
    void aWholePartialIsPlacedWithoutFetchingItAgain_data()
    {
        QTest::addColumn<QByteArray>("validator"); // of the partial's facts
        QTest::addColumn<TestHttpsServer::Response>("served");
        QTest::addColumn<QByteArray>("asked"); // the request's If-None-Match
        QTest::addColumn<bool>("placed");      // the partial's bytes became the package

        const QByteArray body = packageBytes(300000);
        const QByteArray day = "Tue, 15 Dec 2026 10:00:00 GMT";
        const TestHttpsServer::Response etag{.body = body, .headers = {{"ETag", "\"v1\""}}, .conditional = true};
        QTest::newRow("ETag: 304") << QByteArray("\"v1\"") << etag << QByteArray("\"v1\"") << true;
        QTest::newRow("Last-Modified: the same date and length, the body broken off")
            << day
            << TestHttpsServer::Response{.body = body,
                                         .headers = {{"Last-Modified", day}, {"Date", "Wed, 16 Dec 2026 10:00:00 GMT"}}}
            << QByteArray() << true;
        QTest::newRow("another version on the server") << QByteArray("\"v1\"")
                                                       << TestHttpsServer::Response{.body = packageBytes(300001),
                                                                                    .headers = {{"ETag", "\"v2\""}},
                                                                                    .conditional = true}
                                                       << QByteArray("\"v1\"") << false;
    }

    void aWholePartialIsPlacedWithoutFetchingItAgain()
    {
        QFETCH(QByteArray, validator);
        QFETCH(TestHttpsServer::Response, served);
        QFETCH(QByteArray, asked);
        QFETCH(bool, placed);
        TestPlace place;
        writeFile(place.packagePath(), earlierPackage);
        const QByteArray partialBytes = packageBytes(300000);
        {
            PartialDownload partial(place.downloads());
            QCOMPARE(partial.claim(), PartialDownload::Claim::claimed);
            QVERIFY(partial.startOver(PackageFacts{server.url(packagePath), validator, partialBytes.size(), {}}));
            QVERIFY(partial.write(partialBytes.constData(), partialBytes.size()));
            partial.keep();
        }
        server.route(packagePath, served);
        const qsizetype before = server.requests().size();

        const Fetched fetched = fetchInto(place);

        QCOMPARE(fetched.stored(), place.packagePath());
        QCOMPARE(server.requests().size(), before + 1);
        QCOMPARE(TestHttpsServer::headerOf(server.requests().last(), "If-None-Match"), asked);
        QVERIFY(fileContents(place.packagePath()) == served.body);
        QCOMPARE(folderContents(place), QStringList{"zandorup_client.pkg"});
        // The bar never goes back, and ends full (while the partial is still read back when the
        // answer comes, it shows how far).
        QVERIFY(std::is_sorted(fetched.fractions.begin(), fetched.fractions.end()));
        QCOMPARE(fetched.fractions.value(fetched.fractions.size() - 1), 1.0);
        if (!placed)
            return;
        const std::optional<PackageFacts> facts = factsOf(place.packagePath());
        QVERIFY(facts);
        QCOMPARE(facts->validator, validator);
        QCOMPARE(facts->sha256, QCryptographicHash::hash(partialBytes, QCryptographicHash::Sha256));
    }

    // Many kept bytes are hashed beside the request, not while the response waits: a server
    // that breaks off a response its client does not read for a moment (nginx's send_timeout,
    // here half the time that hashing the kept bytes takes) still delivers the rest to the end.
    void aLargeKeptPartialIsContinuedByAServerThatWaitsForNoOne()
    {
        // It sets its limit by this machine's hashing speed, which tests beside it would skew.
        if (qEnvironmentVariableIsEmpty("TERVINOLA_TEST_ALONE"))
            QSKIP("runs alone, as the test tst_download_session_alone (ctest -L slow)");
        TestPlace place;
        // A hole in the file, served by the server as a prefix of zeros: no disk and no memory,
        // but all of it to hash.
        constexpr qint64 kept = qint64(512) << 20;
        const QByteArray rest = packageBytes(64 * 1024 * 1024);
        const qint64 whole = kept + rest.size();
        const QString partialPath = place.downloads() + "/" + partialName;
        {
            PartialDownload partial(place.downloads());
            QCOMPARE(partial.claim(), PartialDownload::Claim::claimed);
            QVERIFY(partial.startOver(PackageFacts{server.url(packagePath), "\"big\"", whole, {}}));
            partial.keep();
        }
        QVERIFY(QFile::resize(partialPath, kept));
        // How long hashing the kept bytes before reading the response would hold it up, as fast
        // as they go once the system has them at hand (the second of two readings).
        qint64 hashTime = 0;
        for (int reading = 0; reading < 2; ++reading) {
            QElapsedTimer hashing;
            hashing.start();
            Sha256 sha256;
            QFile file(partialPath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            for (QByteArray piece; !(piece = file.read(1 << 20)).isEmpty();)
                sha256.add(piece.constData(), piece.size());
            hashTime = hashing.elapsed();
        }
        const std::chrono::milliseconds limit{hashTime / 3};
        QVERIFY2(limit.count() >= 30, qPrintable(QStringLiteral("hashing the kept bytes takes only %1 ms here: too "
                                                                "short a limit to tell a stall from a hiccup")
                                                     .arg(hashTime)));
        server.route(
            packagePath,
            {.body = rest, .headers = {{"ETag", "\"big\""}}, .ranges = true, .sendLimit = limit, .zeroPrefix = kept});

        const Fetched fetched = fetchInto(place);

        QCOMPARE(fetched.stored(), place.packagePath());
        QCOMPARE(TestHttpsServer::headerOf(server.requests().last(), "Range"),
                 "bytes=" + QByteArray::number(kept) + '-');
        QCOMPARE(QFileInfo(place.packagePath()).size(), whole);
        QFile stored(place.packagePath());
        QVERIFY(stored.open(QIODevice::ReadOnly) && stored.seek(kept));
        QVERIFY(stored.readAll() == rest);
    }

    // The body is handed over as it arrives, what the socket holds at once as one piece, but
    // never more than 1 MiB in one: one write and one report of progress each. The head comes
    // with the first.
    void theBodyComesInPiecesOfAtMostAMebibyte()
    {
        const QByteArray body = packageBytes(16 * 1024 * 1024);
        server.route("/pieces", {.body = body});
        const TransferRequest request{server.url("/pieces"),
                                      {},
                                      std::chrono::seconds(20),
                                      {},
                                      TestHttpsServer::certificate(QStringLiteral("ca.pem")),
                                      std::nullopt};
        qint64 largest = 0;
        qint64 total = 0;
        QList<int> heads; // the status each piece came with, 0 for none
        std::optional<TransferEnd> ended;
        CurlTransfer transfer(
            request,
            [&](const TransferHead *head, QByteArrayView bytes) {
                largest = std::max(largest, bytes.size());
                total += bytes.size();
                heads.append(head ? head->status : 0);
                return true;
            },
            [&](const TransferEnd &end) { ended = end; }, nullptr);
        WAIT_UNTIL(ended.has_value(), std::chrono::seconds(30), QStringLiteral("the end of the transfer"));
        QCOMPARE(ended->code, 0);
        QCOMPARE(total, body.size());
        // The head comes with the first piece, and so not with the end.
        QCOMPARE(heads.value(0), 200);
        QCOMPARE(heads.count(0), heads.size() - 1);
        QVERIFY(!ended->head);
        QVERIFY2(largest <= 1024 * 1024, qPrintable(QString::number(largest)));
    }

    // The download speaks the TLS stack users get: on a Mac the system's own, which trusts the
    // keychains, whatever else the Mac's libcurl can speak; the tests' servers speak the same.
    void theTlsStackIsTheOneUsersGet()
    {
        // The download speaks OpenSSL on both systems; the test servers speak Qt's own TLS.
        QVERIFY2(transferTlsStack().startsWith(QStringLiteral("OpenSSL/")), qPrintable(transferTlsStack()));
#ifdef Q_OS_MACOS
        QCOMPARE(QSslSocket::activeBackend(), QStringLiteral("securetransport"));
#else
        QCOMPARE(QSslSocket::activeBackend(), QStringLiteral("openssl"));
#endif
    }

    // A chain judged by the system's trust for the host, the build's extra roots beside the
    // system's: what a Mac tells when it refused a chain (its roots are not OpenSSL's there). The
    // certificates the test servers show.
    void theSystemJudgesAChain_data()
    {
        QTest::addColumn<TestHttpsServer::Certificate>("certificate");
        QTest::addColumn<bool>("nameMismatch");
        QTest::addColumn<QString>("untrustedAuthority"); // empty: the authority is trusted
        using Certificate = TestHttpsServer::Certificate;
        QTest::newRow("nothing wrong") << Certificate::trusted << false << QString();
        QTest::newRow("another host") << Certificate::otherHost << true << QString();
        QTest::newRow("an authority nobody trusts") << Certificate::untrusted << false << QStringLiteral("127.0.0.1");
        QTest::newRow("both") << Certificate::untrustedOtherHost << true << QStringLiteral("other.example");
    }

    void theSystemJudgesAChain()
    {
        QFETCH(TestHttpsServer::Certificate, certificate);
        QFETCH(bool, nameMismatch);
        QFETCH(QString, untrustedAuthority);
        const QList<QByteArray> chain = certificatesOfPem(fileContents(TestHttpsServer::certificateFile(certificate)));
        QVERIFY(!chain.isEmpty());
        const QByteArray extraCa = fileContents(TestHttpsServer::certificate(QStringLiteral("ca.pem")));

        const ChainFaults faults = judgeServerChain(chain, "127.0.0.1", extraCa);
        QCOMPARE(faults.nameMismatch, nameMismatch);
        QCOMPARE(faults.authorityUntrusted, !untrustedAuthority.isEmpty());
        QCOMPARE(faults.authority, untrustedAuthority);
        QVERIFY(!faults.expired && !faults.notYetValid && !faults.revoked);
        // Without the build's extra roots, the test authority is one nobody here trusts.
        QCOMPARE(judgeServerChain(chain, "127.0.0.1", {}).authorityUntrusted, true);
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

INSTALLHELPER_TEST_MAIN(QCoreApplication, DownloadSessionTest)
#include "tst_download_session.moc"
