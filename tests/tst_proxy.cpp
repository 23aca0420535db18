#include "TestEnvironment.h"
#include "TestHttpsServer.h"
#include "TestMain.h"
#include "Wait.h"
#include "ui/ContentView.h"
#include "ui/GermanPlatformTexts.h"
#include "ui/ProxyLoginPrompt.h"
#include "ui/TervinolaInstallHelperApp.h"
#include "workflow/InstallerViewModel.h"

#include <QApplication>
#include <QDir>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

const QByteArray packagePath = "/downloads/zandorup_client_latest.pkg";

// A real proxy on loopback (tinyproxy) that asks for a Basic login when it is given one.
class LocalProxy {
public:
    explicit LocalProxy(const QByteArray &user = {}, const QByteArray &password = {})
    {
        QTcpServer probe; // a port that was free a moment ago
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
        probe.close();
        QByteArray settings = "Port " + QByteArray::number(port)
                              + "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\n"
                                "LogLevel Connect\nLogFile \""
                              + QFile::encodeName(dir.filePath("log")) + "\"\n";
        if (!user.isEmpty())
            settings += "BasicAuth " + user + ' ' + password + '\n';
        writeFile(dir.filePath("tinyproxy.conf"), settings);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("tinyproxy"),
                      {QStringLiteral("-d"), QStringLiteral("-c"), dir.filePath("tinyproxy.conf")});
        waitUntil(
            [this] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(100);
            },
            std::chrono::seconds(10), QStringLiteral("the proxy to listen"));
    }
    ~LocalProxy()
    {
        process.kill();
        process.waitForFinished();
    }

    QByteArray url(const QByteArray &login = {}) const
    {
        return "http://" + (login.isEmpty() ? QByteArray() : login + '@') + "127.0.0.1:" + QByteArray::number(port);
    }
    QString name() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    // How many tunnels to the test server the proxy opened.
    int tunnels(quint16 serverPort) const
    {
        return int(
            fileContents(dir.filePath("log")).count("CONNECT " TEST_HOST_NAME ":" + QByteArray::number(serverPort)));
    }

private:
    static void writeFile(const QString &path, const QByteArray &contents)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            qFatal("cannot write %s", qPrintable(path));
    }

    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;
};

// Uses the proxy for the test, as the system's setting would, and forgets it afterwards.
auto useProxy(const QByteArray &url)
{
    qputenv("https_proxy", url);
    return qScopeGuard([] { qunsetenv("https_proxy"); });
}

// The test server under this machine's name: Qt never sends a loopback name through a proxy.
QUrl throughTheProxy(const TestHttpsServer &server)
{
    QUrl location = server.url(packagePath);
    location.setHost(QStringLiteral(TEST_HOST_NAME));
    return location;
}

ProxyLoginPrompt *visiblePrompt()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *prompt = qobject_cast<ProxyLoginPrompt *>(widget); prompt && prompt->isVisible())
            return prompt;
    return nullptr;
}

} // namespace

class Proxy : public QObject {
    Q_OBJECT

    TestHttpsServer server;
    const QByteArray body = packageBytes(300000);

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("tinyproxy")).isEmpty())
            QSKIP("needs tinyproxy (Debian: tinyproxy), a real proxy that asks for a login");
        const QList<QHostAddress> addresses = QHostInfo::fromName(QStringLiteral(TEST_HOST_NAME)).addresses();
        if (std::none_of(addresses.begin(), addresses.end(), [](const QHostAddress &a) { return a.isLoopback(); }))
            QSKIP("this machine's name (" TEST_HOST_NAME ") does not lead to 127.0.0.1, where the test server listens");
        QVERIFY(installGermanPlatformTexts(*QCoreApplication::instance()));
        QNetworkProxyFactory::setUseSystemConfiguration(true); // as the program does
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
        server.route(packagePath, {.body = body});
    }

    // The login written in the proxy setting is used as it is; a proxy that asks nothing needs
    // none. Either way nobody is asked.
    void noPromptWhenTheSettingHoldsTheLogin_data()
    {
        QTest::addColumn<QByteArray>("user"); // what the proxy asks for; nothing when empty
        QTest::addColumn<QByteArray>("login");
        QTest::newRow("the login in the proxy URL") << QByteArray("tester") << QByteArray("tester:geheim");
        QTest::newRow("a proxy that never asks") << QByteArray() << QByteArray();
    }

    void noPromptWhenTheSettingHoldsTheLogin()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, login);
        LocalProxy proxy(user, "geheim");
        const auto restore = useProxy(proxy.url(login));
        TestPlace place;
        StandInChecker checker;
        auto model = InstallerViewModel::create(place.environment(throughTheProxy(server), checker.path()));
        int asked = 0;
        connect(model.get(), &InstallerViewModel::proxyLoginRequested, this, [&asked] { ++asked; });
        PhaseRecorder recorder(*model);

        model->start();
        QVERIFY(recorder.waitForRunEnd());

        QCOMPARE(describe(recorder.phases.last()), QStringLiteral("done"));
        QVERIFY(fileContents(place.packagePath()) == body);
        QCOMPARE(asked, 0);
        QVERIFY(proxy.tunnels(server.port()) > 0); // it went through the proxy
    }

    // Otherwise the user is asked, in a prompt in front of the window, as often as the proxy
    // refuses; cancelling ends the run naming the proxy.
    void theUserIsAskedThroughTheWindow_data()
    {
        QTest::addColumn<QStringList>("answers"); // "user:password" typed, or "cancel"
        QTest::addColumn<bool>("done");
        QTest::newRow("the right login") << QStringList{"tester:geheim"} << true;
        QTest::newRow("a wrong password, then the right one") << QStringList{"tester:falsch", "tester:geheim"} << true;
        QTest::newRow("cancelled") << QStringList{"cancel"} << false;
    }

    void theUserIsAskedThroughTheWindow()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, done);
        LocalProxy proxy("tester", "geheim");
        const auto restore = useProxy(proxy.url());
        TestPlace place;
        StandInChecker checker;
        TervinolaInstallHelperApp app(place.environment(throughTheProxy(server), checker.path()));
        app.showWindow();
        const std::shared_ptr<InstallerViewModel> model = app.installerViewModel();

        for (qsizetype i = 0; i < answers.size(); ++i) {
            WAIT_UNTIL(visiblePrompt(), std::chrono::seconds(20), QStringLiteral("the prompt"));
            ProxyLoginPrompt *prompt = visiblePrompt();
            QCOMPARE(prompt->parentWidget(), app.window());
            QCOMPARE(prompt->windowModality(), Qt::WindowModal);
            const QString said = prompt->findChild<QLabel *>()->text();
            QVERIFY2(
                said.startsWith(QStringLiteral("Der Proxy-Server „%1“ verlangt eine Anmeldung.").arg(proxy.name())),
                qPrintable(said));
            QCOMPARE(said.contains(QStringLiteral("abgelehnt")), i > 0); // asked again after a refusal
            QVERIFY(model->phase().is<InstallPhase::Downloading>());     // the block behind it stays
            QCOMPARE(prompt->focusWidget()->accessibleName(), QStringLiteral("Benutzername"));
            if (answers[i] == "cancel") {
                QTest::keyClick(prompt, Qt::Key_Escape);
                continue;
            }
            const QStringList login = answers[i].split(u':');
            QTest::keyClicks(prompt->focusWidget(), login[0]);
            QTest::keyClick(prompt->focusWidget(), Qt::Key_Tab);
            auto *password = qobject_cast<QLineEdit *>(prompt->focusWidget());
            QCOMPARE(password->accessibleName(), QStringLiteral("Passwort"));
            QCOMPARE(password->echoMode(), QLineEdit::Password);
            QTest::keyClicks(password, login[1]);
            QTest::keyClick(password, Qt::Key_Return); // „Anmelden“, the default button
        }
        WAIT_UNTIL(!model->isRunActive(), std::chrono::seconds(20), QStringLiteral("the end of the run"));

        QVERIFY(!visiblePrompt());
        if (done) {
            QCOMPARE(describe(model->phase()), QStringLiteral("done"));
            QVERIFY(fileContents(place.packagePath()) == body);
        } else {
            const QString expected =
                QStringLiteral(
                    "Download fehlgeschlagen: Der Proxy-Server „%1“ verlangt eine Anmeldung, und es wurde keine "
                    "gegeben. "
                    "Bitte versuchen Sie es erneut und melden Sie sich an, oder fragen Sie Ihre IT-Abteilung nach den "
                    "Zugangsdaten.")
                    .arg(proxy.name());
            QCOMPARE(describe(model->phase()), QStringLiteral("failed(%1)").arg(expected));
        }
        // The password went to the proxy and nowhere else: not into the message, the window's
        // texts or any file the run left.
        QVERIFY(!describe(model->phase()).contains("geheim"));
        for (const QString &name : QDir(place.downloads()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY(!fileContents(place.downloads() + "/" + name).contains("geheim"));
    }
};

INSTALLHELPER_TEST_MAIN(QApplication, Proxy)
#include "tst_proxy.moc"
