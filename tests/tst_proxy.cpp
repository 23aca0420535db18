// Downloads through real proxies on loopback, as companies run them: squid (Basic, Digest, NTLM,
// Negotiate with a KDC of the test's own, TLS inspection, an HTTPS port), tinyproxy, microsocks,
// Dante, a proxy of the test's own that checks NTLMv2 as a domain does or misbehaves, proxy
// scripts run by libproxy, and the lookup of the ways in a child process: which way is taken,
// who is asked for a login and when, and what each failure is told as.

#include "TestEnvironment.h"
#include "TestHttpsServer.h"
#include "TestMain.h"
#include "Wait.h"
#include "download/proxy/LibproxyLookup.h"
#include "download/proxy/SystemProxy.h"
#include "download/texts/DownloadTexts.h"
#include "ui/ContentView.h"
#include "ui/GermanPlatformTexts.h"
#include "ui/ProxyLoginPrompt.h"
#include "ui/TervinolaInstallHelperApp.h"
#include "workflow/InstallerViewModel.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <optional>

#include <pwd.h>
#ifndef Q_OS_MACOS
#include <sys/xattr.h>
#endif
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QByteArray packagePath = "/downloads/zandorup_client_latest.pkg";

// A proxy program on loopback, on a port that was free a moment ago, with a scratch folder of
// its own; stopped when it goes.
class ProxyOnLoopback {
public:
    ProxyOnLoopback()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
    }
    ~ProxyOnLoopback()
    {
        process.kill();
        process.waitForFinished();
    }
    ProxyOnLoopback(const ProxyOnLoopback &) = delete;
    ProxyOnLoopback &operator=(const ProxyOnLoopback &) = delete;

    QByteArray url(const QByteArray &login = {}) const
    {
        return scheme + "://" + (login.isEmpty() ? QByteArray() : login + '@') + name().toLatin1();
    }
    QString name() const
    {
        const QString shown = QString::fromLatin1(host.contains(':') ? '[' + host + ']' : host);
        return QStringLiteral("%1:%2").arg(shown).arg(port);
    }

    // What the proxy setting calls it: a Kerberos service is named by the proxy's host name.
    QByteArray host = "127.0.0.1";
    QByteArray scheme = "http";

protected:
    // Starts the proxy and waits until it listens on `host`.
    void start(const QString &program, const QStringList &arguments)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        waitUntil(
            [this] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress(QString::fromLatin1(host)), port);
                return socket.waitForConnected(100);
            },
            std::chrono::seconds(20), QStringLiteral("%1 to listen").arg(program));
    }
    // Outside a test function too: a set-up that cannot write its files ends the test program.
    static void writeFile(const QString &path, const QByteArray &contents)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            qFatal("cannot write %s", qPrintable(path));
    }

    QTemporaryDir dir;
    QProcess process;
    quint16 port = 0;

public:
    quint16 portNumber() const { return port; }
};

// A real proxy on loopback (tinyproxy) that asks for a Basic login when it is given one.
class LocalProxy : public ProxyOnLoopback {
public:
    explicit LocalProxy(const QByteArray &user = {}, const QByteArray &password = {})
    {
        QByteArray settings = "Port " + QByteArray::number(port)
                              + "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\n"
                                "LogLevel Connect\nLogFile \""
                              + QFile::encodeName(dir.filePath("log")) + "\"\n";
        if (!user.isEmpty())
            settings += "BasicAuth " + user + ' ' + password + '\n';
        writeFile(dir.filePath("tinyproxy.conf"), settings);
        start(QStringLiteral("tinyproxy"),
              {QStringLiteral("-d"), QStringLiteral("-c"), dir.filePath("tinyproxy.conf")});
    }

    // How many tunnels to the test server the proxy opened.
    int tunnels(quint16 serverPort) const
    {
        return int(
            fileContents(dir.filePath("log")).count("CONNECT " TEST_HOST_NAME ":" + QByteArray::number(serverPort)));
    }
};

// Where the proxies that speak for the test connect from, so that the test server can tell a
// request that came through them from one that came direct (from 127.0.0.1).
const QString proxiedFrom = QStringLiteral("127.0.0.2");

// A real SOCKS5 proxy on loopback (microsocks) that takes only its one user name and password,
// or anyone when it is given none.
class LocalSocks : public ProxyOnLoopback {
public:
    explicit LocalSocks(const QByteArray &password = {})
    {
        scheme = "socks5";
        QStringList arguments{QStringLiteral("-i"),  QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                              QString::number(port), QStringLiteral("-b"),        proxiedFrom};
        if (!password.isEmpty())
            arguments << QStringLiteral("-u") << QStringLiteral("tester") << QStringLiteral("-P")
                      << QString::fromUtf8(password);
        start(QStringLiteral("microsocks"), arguments);
    }
};

// A real SOCKS4 and SOCKS5 proxy on loopback (Dante), which lets anyone through.
class LocalDante : public ProxyOnLoopback {
public:
    LocalDante()
    {
        scheme = "socks4";
        writeFile(dir.filePath("danted.conf"),
                  "logoutput: " + QFile::encodeName(dir.filePath("log")) + "\ninternal: 127.0.0.1 port = "
                      + QByteArray::number(port) + "\nexternal: " + proxiedFrom.toLatin1()
                      + "\nsocksmethod: none\nclientmethod: none\n"
                        "client pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                        "socks pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n log: connect\n}\n");
        start(QStringLiteral("/usr/sbin/danted"),
              {QStringLiteral("-f"), dir.filePath("danted.conf"), QStringLiteral("-N"), QStringLiteral("1"),
               QStringLiteral("-p"), dir.filePath("danted.pid")});
    }
};

// A Kerberos realm of the test's own: an MIT KDC on loopback, the user "tester" (password
// "geheim") and the proxy's service HTTP/<this machine's name> in a keytab. The test process,
// and what it starts, use it through KRB5_CONFIG and a ticket cache of its own, until it goes.
class LocalKdc : public ProxyOnLoopback {
public:
    static constexpr char realm[] = "INSTALLHELPER.TEST";

    LocalKdc()
    {
        const QByteArray here = QFile::encodeName(dir.path());
        writeFile(dir.filePath("krb5.conf"),
                  "[libdefaults]\n default_realm = " + QByteArray(realm)
                      + "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n rdns = false\n"
                        " dns_canonicalize_hostname = false\n udp_preference_limit = 1\n[realms]\n "
                      + realm + " = {\n  kdc = 127.0.0.1:" + QByteArray::number(port) + "\n }\n[domain_realm]\n "
                      + TEST_HOST_NAME + " = " + realm + '\n');
        writeFile(dir.filePath("kdc.conf"), "[kdcdefaults]\n kdc_listen = 127.0.0.1:" + QByteArray::number(port)
                                                + "\n kdc_tcp_listen = 127.0.0.1:" + QByteArray::number(port)
                                                + "\n[realms]\n " + realm + " = {\n  database_name = " + here
                                                + "/principal\n  key_stash_file = " + here + "/stash\n }\n");
        // squid's Kerberos helper, which runs as squid's own user, reads the realm's settings.
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther);
        for (const char *name : {"KRB5_CONFIG", "KRB5_KDC_PROFILE", "KRB5CCNAME"})
            earlier.append({name, qgetenv(name)});
        qputenv("KRB5_CONFIG", here + "/krb5.conf");
        qputenv("KRB5_KDC_PROFILE", here + "/kdc.conf");
        qputenv("KRB5CCNAME", "FILE:" + here + "/tickets");
        run(QStringLiteral("kdb5_util"), {QStringLiteral("create"), QStringLiteral("-s"), QStringLiteral("-r"),
                                          QString::fromLatin1(realm), QStringLiteral("-P"), QStringLiteral("master")});
        for (const QString &query :
             {QStringLiteral("addprinc -pw geheim tester"), QStringLiteral("addprinc -randkey HTTP/" TEST_HOST_NAME),
              QStringLiteral("ktadd -k %1 HTTP/" TEST_HOST_NAME).arg(keytab())})
            run(QStringLiteral("kadmin.local"), {QStringLiteral("-q"), query});
        start(QStringLiteral("krb5kdc"), {QStringLiteral("-n")});
    }
    ~LocalKdc()
    {
        for (const auto &[name, value] : earlier)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    QString keytab() const { return dir.filePath("http.keytab"); }
    // The user's ticket, as `kinit` gets it when the user logs in.
    void logIn()
    {
        QProcess kinit;
        kinit.start(QStringLiteral("kinit"), {QStringLiteral("tester")});
        kinit.write("geheim\n");
        kinit.closeWriteChannel();
        QVERIFY(kinit.waitForFinished(10000) && kinit.exitCode() == 0);
    }

private:
    static void run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(20000) || process.exitCode() != 0)
            qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    }

    QList<QPair<const char *, QByteArray>> earlier;
};

// A real squid on loopback, as company networks run it: it answers a wrong login with a new 407
// and asks for Basic or Digest; it may refuse one site after the login; or it asks nothing and
// inspects TLS (ssl_bump), presenting certificates of the test's company root.
class LocalSquid : public ProxyOnLoopback {
public:
    // The schemes it offers, in its order (squid's NTLM helper takes any login).
    // Open, also on [::1] or as an HTTPS proxy (connecting onwards from `proxiedFrom`); or asking
    // for a Kerberos ticket only, and refusing the valid one it is given.
    enum class Scheme {
        open,
        openOnIpv6,
        openHttps,
        basic,
        digest,
        negotiateOrBasic,
        negotiateRefusing,
        ntlm,
        ntlmOrBasic,
        negotiateOrNtlm,
        inspecting
    };

    LocalSquid(Scheme scheme, const QByteArray &user = {}, const QByteArray &password = {},
               const QByteArray &refusedSite = {}, const QString &keytab = {})
    {
        const QByteArray here = QFile::encodeName(dir.path());
        QByteArray settings = "http_port 127.0.0.1:" + QByteArray::number(port) + "\npid_filename " + here
                              + "/squid.pid\ncache deny all\naccess_log stdio:" + here + "/access.log\ncache_log "
                              + here + "/cache.log\ncache_store_log none\ncoredump_dir " + here
                              + "\nshutdown_lifetime 0 seconds\n";
        const bool open = scheme == Scheme::open || scheme == Scheme::openOnIpv6 || scheme == Scheme::openHttps;
        if (open) {
            settings += "http_access allow all\ntcp_outgoing_address " + proxiedFrom.toLatin1() + '\n';
            const QByteArray loopback = "http_port 127.0.0.1:" + QByteArray::number(port);
            const QByteArray certificates = QFile::encodeName(TestHttpsServer::certificate({}));
            if (scheme == Scheme::openOnIpv6) {
                host = "::1";
                settings.replace(loopback, "http_port [::1]:" + QByteArray::number(port));
            } else if (scheme == Scheme::openHttps) {
                this->scheme = "https";
                settings.replace(loopback, "https_port 127.0.0.1:" + QByteArray::number(port) + " tls-cert="
                                               + certificates + "server.pem tls-key=" + certificates + "server.key");
            }
        } else if (scheme == Scheme::negotiateRefusing) {
            QVERIFY(QFile::copy(keytab, dir.filePath("http.keytab")));
            // The ticket is good, the user is not among those let through: squid asks again.
            settings += "auth_param negotiate program /usr/lib/squid/negotiate_kerberos_auth -k " + here
                        + "/http.keytab -s HTTP/" TEST_HOST_NAME "@" + LocalKdc::realm
                        + "\nauth_param negotiate children 2\nacl login proxy_auth someone-else\n"
                          "http_access deny !login\nhttp_access allow login\nhttp_access deny all\n";
        } else if (scheme == Scheme::inspecting) {
            const QByteArray certificates = QFile::encodeName(TestHttpsServer::certificate({}));
            settings.replace("http_port 127.0.0.1:" + QByteArray::number(port),
                             "http_port 127.0.0.1:" + QByteArray::number(port) + " ssl-bump tls-cert=" + certificates
                                 + "inspection-ca.pem tls-key=" + certificates
                                 + "inspection-ca.key generate-host-certificates=on");
            QProcess database;
            database.start(QStringLiteral("/usr/lib/squid/security_file_certgen"),
                           {QStringLiteral("-c"), QStringLiteral("-s"), dir.filePath("certificates"),
                            QStringLiteral("-M"), QStringLiteral("4MB")});
            database.waitForFinished();
            settings += "sslcrtd_program /usr/lib/squid/security_file_certgen -s " + here
                        + "/certificates -M 4MB\ntls_outgoing_options cafile=" + certificates
                        + "ca.pem\nacl step1 at_step SslBump1\nssl_bump peek step1\nssl_bump bump all\n"
                          "http_access allow all\n";
        } else if (scheme == Scheme::ntlm || scheme == Scheme::ntlmOrBasic || scheme == Scheme::negotiateOrNtlm) {
            if (scheme == Scheme::negotiateOrNtlm) {
                QVERIFY(QFile::copy(keytab, dir.filePath("http.keytab")));
                settings += "auth_param negotiate program /usr/lib/squid/negotiate_kerberos_auth -k " + here
                            + "/http.keytab -s HTTP/" TEST_HOST_NAME "@" + LocalKdc::realm
                            + "\nauth_param negotiate children 2\n";
            }
            settings += "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth\nauth_param ntlm children 2\n";
            if (scheme == Scheme::ntlmOrBasic)
                settings += "auth_param basic program /usr/lib/squid/basic_fake_auth\nauth_param basic realm x\n";
        } else if (scheme == Scheme::basic || scheme == Scheme::negotiateOrBasic) {
            if (scheme == Scheme::negotiateOrBasic) {
                QVERIFY(QFile::copy(keytab, dir.filePath("http.keytab")));
                settings += "auth_param negotiate program /usr/lib/squid/negotiate_kerberos_auth -k " + here
                            + "/http.keytab -s HTTP/" TEST_HOST_NAME "@" + LocalKdc::realm
                            + "\nauth_param negotiate children 2\n";
            }
            QProcess hash;
            hash.start(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-apr1"), password});
            hash.waitForFinished();
            writeFile(dir.filePath("users"), user + ':' + hash.readAllStandardOutput());
            settings += "auth_param basic program /usr/lib/squid/basic_ncsa_auth " + here + "/users\n";
            settings += "auth_param basic realm Firmennetz\n";
        } else {
            writeFile(dir.filePath("users"), user + ':' + password + '\n');
            settings += "auth_param digest program /usr/lib/squid/digest_file_auth " + here + "/users\n";
            settings += "auth_param digest realm Firmennetz\n";
        }
        if (scheme != Scheme::inspecting && !open && scheme != Scheme::negotiateRefusing) {
            settings += "acl login proxy_auth REQUIRED\nhttp_access deny !login\n";
            if (!refusedSite.isEmpty())
                settings += "acl refused dstdomain " + refusedSite + "\nhttp_access deny refused\n";
            settings += "http_access allow login\nhttp_access deny all\n";
        }
        writeFile(dir.filePath("squid.conf"), settings);
        // Run as root, squid becomes its own user, which must be able to write its logs here.
        if (::geteuid() == 0 && ::getpwnam("proxy")) {
            QProcess owner;
            owner.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("proxy:proxy"), dir.path()});
            owner.waitForFinished();
        }
        start(QStringLiteral("squid"), {QStringLiteral("-N"), QStringLiteral("-f"), dir.filePath("squid.conf")});
    }
    // What squid let through: a tunnel it opened is listed as TCP_TUNNEL/200, a request it read
    // inside an inspected connection with its location.
    QByteArray accessLog() const { return fileContents(dir.filePath("access.log")); }
};

// A proxy that asks for a login (Basic, or what "--challenges" in `more` lists in one field; NTLM
// checked as a Windows domain checks NTLMv2) and, once it gets the right one, opens the tunnel or
// (`afterLogin` "close") closes the connection instead; it logs every login it is sent, decoded
// (tests/helpers/connect_proxy.py).
class ClosingProxy : public ProxyOnLoopback {
public:
    explicit ClosingProxy(const QString &password = QStringLiteral("geheim"),
                          const QString &afterLogin = QStringLiteral("close"),
                          const QString &user = QStringLiteral("tester"), const QStringList &more = {})
    {
        start(QStringLiteral("python3"),
              QStringList{QStringLiteral(CONNECT_PROXY), QStringLiteral("--port"), QString::number(port),
                          QStringLiteral("--user"), user, QStringLiteral("--password"), password,
                          QStringLiteral("--log"), dir.filePath("log"), QStringLiteral("--after-login"), afterLogin}
                  + more);
    }
    // The logins it was sent, one a line: "auth Basic user:password", "auth NTLM USER ok".
    QStringList logins() const
    {
        return QString::fromUtf8(fileContents(dir.filePath("log"))).split(u'\n').filter(QStringLiteral("auth "));
    }
};

// Uses the proxy for the test, as the system's setting would, and forgets it afterwards.
auto useProxy(const QByteArray &url)
{
    qputenv("https_proxy", url);
    return qScopeGuard([] { qunsetenv("https_proxy"); });
}

// A proxy script served over HTTP, as a company serves it (python's http.server); its address
// goes into the system's settings as libproxy reads them: https_proxy=pac+<address>. It returns
// `ways`, or runs them as its body when they are one in braces.
class ScriptServer : public ProxyOnLoopback {
public:
    explicit ScriptServer(const QString &ways)
    {
        const QByteArray body = ways.startsWith(u'{') ? ways.toUtf8() : "{ return \"" + ways.toUtf8() + "\"; }";
        writeFile(dir.filePath("proxy.pac"), "function FindProxyForURL(url, host) " + body + '\n');
        start(QStringLiteral("python3"),
              {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port), QStringLiteral("--bind"),
               QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), dir.path()});
    }
    QByteArray script() const { return "http://127.0.0.1:" + QByteArray::number(port) + "/proxy.pac"; }
};

// Takes connections and never says a word: a script server or a proxy that hangs. The system
// completes the connections it does not accept; they end with it.
class NeverAnswers {
public:
    NeverAnswers() { listener.listen(QHostAddress::LocalHost); }
    quint16 port() const { return listener.serverPort(); }

private:
    QTcpServer listener;
};

// A port on loopback where nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The test server under this machine's name: Qt never sends a loopback name through a proxy.
QUrl throughTheProxy(const TestHttpsServer &server)
{
    QUrl location = server.url(packagePath);
    location.setHost(QStringLiteral(TEST_HOST_NAME));
    return location;
}

// How many of this process's children are the program's proxy lookup.
int lookupsRunning()
{
    int running = 0;
    for (const QString &process : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QByteArray stat = fileContents(QStringLiteral("/proc/%1/stat").arg(process));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLong() == long(::getpid())
            && fileContents(QStringLiteral("/proc/%1/cmdline").arg(process)).contains(libproxyLookupProgram))
            ++running;
    }
    return running;
}

bool scriptRunner()
{
    return QDirIterator(QStringLiteral("/usr/lib"), {QStringLiteral("pacrunner_*.so")}, QDir::Files,
                        QDirIterator::Subdirectories)
        .hasNext();
}

// The run's last phase, described, once the run has ended; empty when it did not end in time,
// which has failed the test already.
QString endOfTheRun(TervinolaInstallHelperApp &app)
{
    const std::shared_ptr<InstallerViewModel> model = app.installerViewModel();
    if (!waitUntil([&] { return !model->isRunActive() && !model->phase().is<InstallPhase::Idle>(); },
                   std::chrono::seconds(30), QStringLiteral("the end of the run")))
        return {};
    return describe(model->phase());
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

    // Otherwise the user is asked, in a prompt in front of the window. Against the proxies
    // companies run (squid, Basic and Digest: a wrong login is answered with a new 407), against
    // tinyproxy (which answers it with 401) and against one that misbehaves: each source of a
    // login once (the setting's first), then the user, asked again after each refusal and saying
    // so; „Abbrechen“ ends the run naming the proxy; a proxy that refuses the site after the
    // login, or closes the connection, is a failure of its own, never a wrong password; time at
    // the prompt is no time without data.
    void companyProxies_data()
    {
        // "basic", "digest", "ntlm", "ntlm or basic", "kerberos" (squid with Negotiate or Basic),
        // "kerberos or ntlm" (each with the user's ticket, or ", no ticket"), "kerberos only,
        // refused" (a valid ticket, a user squid does not let through), "tinyproxy", "socks",
        // "closing", or "open-close" and "open-garbage" (connect_proxy.py's --after-login)
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QByteArray>("setting");  // the login written in the proxy URL
        QTest::addColumn<bool>("siteRefused");    // squid refuses the test server's host after the login
        QTest::addColumn<QStringList>("answers"); // typed at each prompt: "user:password", or "cancel"
        QTest::addColumn<int>("typingSeconds");   // before each answer; the time without data is 1 s
        QTest::addColumn<QString>("ended");       // "done", or the failure; %1 the proxy
        QTest::addColumn<QByteArray>("password"); // the one the proxy takes

        const QByteArray none;
        const QStringList right{"tester:geheim"};
        const QStringList wrongThenRight{"tester:falsch", "tester:geheim"};
        const QStringList wrongThenCancel{"tester:falsch", "cancel"};
        const QString done = QStringLiteral("done");
        const QByteArray geheim = "geheim";
        const QByteArray umlauts = "Grüße-7€";
        for (const QString &scheme : {QStringLiteral("basic"), QStringLiteral("digest")}) {
            const QByteArray name = "squid " + scheme.toLatin1() + ": ";
            QTest::newRow(name + "the right login") << scheme << none << false << right << 0 << done << geheim;
            QTest::newRow(name + "wrong, then right")
                << scheme << none << false << wrongThenRight << 0 << done << geheim;
            QTest::newRow(name + "wrong, then cancelled")
                << scheme << none << false << wrongThenCancel << 0 << missingLogin << geheim;
        }
        QTest::newRow("tinyproxy: the right login") << "tinyproxy" << none << false << right << 0 << done << geheim;
        QTest::newRow("tinyproxy: wrong, then right")
            << "tinyproxy" << none << false << wrongThenRight << 0 << done << geheim;
        QTest::newRow("tinyproxy: cancelled")
            << "tinyproxy" << none << false << QStringList{"cancel"} << 0 << missingLogin << geheim;
        QTest::newRow("tinyproxy: a wrong login in the setting, then the prompt")
            << "tinyproxy" << QByteArray("tester:falsch") << false << right << 0 << done << geheim;
        QTest::newRow("squid negotiate: the user's Kerberos ticket, no prompt")
            << "kerberos" << none << false << QStringList() << 0 << done << geheim;
        QTest::newRow("squid negotiate or basic: no ticket, the prompt")
            << "kerberos, no ticket" << none << false << right << 0 << done << geheim;
        QTest::newRow("squid negotiate only: the valid ticket refused")
            << "kerberos only, refused" << none << false << QStringList() << 0
            << QStringLiteral("Download fehlgeschlagen: ") + downloadText::proxyRefusedTicket(QStringLiteral("%1"))
            << geheim;
        QTest::newRow("squid basic: a wrong login in the setting, then the prompt")
            << "basic" << QByteArray("tester:falsch") << false << right << 0 << done << geheim;
        QTest::newRow("squid basic: the right login in the setting, no prompt")
            << "basic" << QByteArray("tester:geheim") << false << QStringList() << 0 << done << geheim;
        QTest::newRow("squid basic: the site refused after the login")
            << "basic" << none << true << right << 0
            << QStringLiteral("Download fehlgeschlagen: Der Proxy-Server „%1“ lässt die Verbindung zum Download-Server "
                              "nicht zu (HTTP-Status 403). Bitte fragen Sie Ihre IT-Abteilung, ob der "
                              "Download-Server freigegeben werden kann.")
            << geheim;
        QTest::newRow("squid basic: the login typed after the time without data")
            << "basic" << none << false << right << 2 << done << geheim;
        QTest::newRow("a proxy that closes the connection after the right login")
            << "closing" << none << false << right << 0
            << QStringLiteral("Download fehlgeschlagen: Der Proxy-Server „%1“ hat die Verbindung vorzeitig beendet. "
                              "Bitte versuchen Sie es später erneut, oder fragen Sie Ihre IT-Abteilung.")
            << geheim;
        QTest::newRow("a proxy that opens the tunnel and closes it")
            << "open-close" << none << false << right << 0
            << QStringLiteral("Download fehlgeschlagen: Der Proxy-Server „%1“ hat die Verbindung zum Download-Server "
                              "nach dem Aufbau beendet. Bitte versuchen Sie es später erneut, oder fragen Sie Ihre "
                              "IT-Abteilung.")
            << geheim;
        QTest::newRow("a proxy that answers in the tunnel itself")
            << "open-garbage" << none << false << right << 0
            << QStringLiteral("Download fehlgeschlagen: Der Proxy-Server „%1“ hat statt der verschlüsselten Antwort "
                              "des Download-Servers etwas anderes gesendet. Bitte versuchen Sie es später erneut, oder "
                              "fragen Sie Ihre IT-Abteilung.")
            << geheim;
        // Any password the user can type, sent as UTF-8.
        for (const QString &scheme : {QStringLiteral("basic"), QStringLiteral("digest")})
            QTest::newRow(qPrintable("squid " + scheme + ": a password with an umlaut and the euro sign"))
                << scheme << none << false << QStringList{"tester:Grüße-7€"} << 0 << done << umlauts;
        // What Windows-integrated company proxies offer: NTLM, alone or beside Basic or Negotiate.
        QTest::newRow("squid ntlm: the typed login") << "ntlm" << none << false << right << 0 << done << geheim;
        QTest::newRow("squid ntlm or basic: the typed login")
            << "ntlm or basic" << none << false << right << 0 << done << geheim;
        QTest::newRow("squid negotiate or ntlm: the user's Kerberos ticket, no prompt")
            << "kerberos or ntlm" << none << false << QStringList() << 0 << done << geheim;
        QTest::newRow("squid negotiate or ntlm: no ticket, the prompt, then NTLM")
            << "kerberos or ntlm, no ticket" << none << false << right << 0 << done << geheim;
        // A SOCKS5 proxy asks in its own words; the prompt appears only because it asked.
        QTest::newRow("microsocks: the right login") << "socks" << none << false << right << 0 << done << geheim;
        QTest::newRow("microsocks: wrong, then right")
            << "socks" << none << false << wrongThenRight << 0 << done << geheim;
        QTest::newRow("microsocks: wrong, then cancelled")
            << "socks" << none << false << wrongThenCancel << 0 << missingLogin << geheim;
        QTest::newRow("microsocks: a password with an umlaut and the euro sign")
            << "socks" << none << false << QStringList{"tester:Grüße-7€"} << 0 << done << umlauts;
    }

    void companyProxies()
    {
        QFETCH(QString, proxy);
        QFETCH(QByteArray, setting);
        QFETCH(bool, siteRefused);
        QFETCH(QStringList, answers);
        QFETCH(int, typingSeconds);
        QFETCH(QString, ended);
        QFETCH(QByteArray, password);
        if (proxy != "tinyproxy" && proxy != "closing" && !proxy.startsWith("open-") && proxy != "socks"
            && QStandardPaths::findExecutable(QStringLiteral("squid"), {QStringLiteral("/usr/sbin")}).isEmpty())
            QSKIP("needs squid (Debian: squid-openssl), the proxy companies run");
        if (proxy == "socks" && QStandardPaths::findExecutable(QStringLiteral("microsocks")).isEmpty())
            QSKIP("needs microsocks (Debian: microsocks), a SOCKS5 proxy that asks for a login");
        std::optional<LocalKdc> kdc;
        std::optional<LocalSquid> squid;
        std::optional<LocalProxy> tinyproxy;
        std::optional<ClosingProxy> closing;
        std::optional<LocalSocks> socks;
        QByteArray url;
        QString name;
        if (proxy == "socks") {
            url = socks.emplace(password).url();
            name = socks->name();
        } else if (proxy == "closing" || proxy.startsWith("open-")) {
            url = (proxy == "closing" ? closing.emplace() : closing.emplace(QStringLiteral("geheim"), proxy)).url();
            name = closing->name();
        } else if (proxy == "tinyproxy") {
            url = tinyproxy.emplace("tester", "geheim").url(setting);
            name = tinyproxy->name();
        } else if (proxy.startsWith("kerberos")) {
            if (QStandardPaths::findExecutable(QStringLiteral("krb5kdc"), {QStringLiteral("/usr/sbin")}).isEmpty())
                QSKIP("needs an MIT KDC (Debian: krb5-kdc, krb5-admin-server, krb5-user)");
            kdc.emplace();
            if (!proxy.endsWith("no ticket"))
                kdc->logIn();
            squid.emplace(proxy.contains("ntlm")      ? LocalSquid::Scheme::negotiateOrNtlm
                          : proxy.contains("refused") ? LocalSquid::Scheme::negotiateRefusing
                                                      : LocalSquid::Scheme::negotiateOrBasic,
                          "tester", "geheim", QByteArray(), kdc->keytab());
            squid->host = TEST_HOST_NAME;
            url = squid->url(setting);
            name = squid->name();
        } else {
            const LocalSquid::Scheme scheme = proxy == "basic"    ? LocalSquid::Scheme::basic
                                              : proxy == "digest" ? LocalSquid::Scheme::digest
                                              : proxy == "ntlm"   ? LocalSquid::Scheme::ntlm
                                                                  : LocalSquid::Scheme::ntlmOrBasic;
            url = squid.emplace(scheme, "tester", password, siteRefused ? QByteArray(TEST_HOST_NAME) : QByteArray())
                      .url(setting);
            name = squid->name();
        }
        const auto restore = useProxy(url);
        TestPlace place;
        StandInChecker checker;
        InstallerEnvironment environment = place.environment(throughTheProxy(server), checker.path());
        environment.session.transferTimeout = std::chrono::seconds(1);
        TervinolaInstallHelperApp app(environment);
        app.showWindow();

        answerThePrompts(app, name, answers, !setting.isEmpty(), std::chrono::seconds(typingSeconds));

        checkTheEnd(app, place, ended, name);
        if (ended == "done" && squid)
            QVERIFY(squid->accessLog().contains("TCP_TUNNEL/200"));
        // Opened for the ticket's user (a refusal squid may not have logged yet when the run ends).
        if (proxy.startsWith("kerberos") && !proxy.endsWith("no ticket") && !proxy.endsWith("refused"))
            QVERIFY(squid->accessLog().contains(QByteArray("tester@") + LocalKdc::realm));
    }

    // A login the proxy took serves the whole run: each redirection's request opens a new tunnel,
    // which the proxy asks for again, and it is given what it took a moment ago, whichever
    // source that came from, without another prompt.
    void aLoginTheProxyTookServesTheRun_data()
    {
        QTest::addColumn<QString>("proxy");       // "basic", "ntlm", "kerberos" (squid), "socks" (microsocks)
        QTest::addColumn<QByteArray>("setting");  // the login written in the proxy URL
        QTest::addColumn<QStringList>("answers"); // typed at the one prompt
        QTest::addColumn<bool>("anotherHost");    // the redirection names another host than the first address
        for (const bool another : {false, true}) {
            const char *where = another ? ", redirected to another host" : ", redirected on the same host";
            QTest::newRow(qPrintable(QStringLiteral("squid basic: the setting's login") + where))
                << "basic" << QByteArray("tester:geheim") << QStringList() << another;
            QTest::newRow(qPrintable(QStringLiteral("squid basic: typed once") + where))
                << "basic" << QByteArray() << QStringList{"tester:geheim"} << another;
            QTest::newRow(qPrintable(QStringLiteral("squid ntlm: typed once") + where))
                << "ntlm" << QByteArray() << QStringList{"tester:geheim"} << another;
            QTest::newRow(qPrintable(QStringLiteral("squid negotiate: the user's ticket") + where))
                << "kerberos" << QByteArray() << QStringList() << another;
            QTest::newRow(qPrintable(QStringLiteral("microsocks: typed once") + where))
                << "socks" << QByteArray() << QStringList{"tester:geheim"} << another;
        }
    }

    void aLoginTheProxyTookServesTheRun()
    {
        QFETCH(QString, proxy);
        QFETCH(QByteArray, setting);
        QFETCH(QStringList, answers);
        QFETCH(bool, anotherHost);
        if (proxy != "socks"
            && QStandardPaths::findExecutable(QStringLiteral("squid"), {QStringLiteral("/usr/sbin")}).isEmpty())
            QSKIP("needs squid (Debian: squid-openssl), the proxy companies run");
        if (proxy == "socks" && QStandardPaths::findExecutable(QStringLiteral("microsocks")).isEmpty())
            QSKIP("needs microsocks (Debian: microsocks), a SOCKS5 proxy that asks for a login");
        if (proxy == "kerberos"
            && QStandardPaths::findExecutable(QStringLiteral("krb5kdc"), {QStringLiteral("/usr/sbin")}).isEmpty())
            QSKIP("needs an MIT KDC (Debian: krb5-kdc, krb5-admin-server, krb5-user)");
        std::optional<LocalKdc> kdc;
        std::optional<LocalSquid> squid;
        std::optional<LocalSocks> socks;
        QByteArray url;
        QString name;
        if (proxy == "socks") {
            url = socks.emplace("geheim").url();
            name = socks->name();
        } else {
            if (proxy == "kerberos") {
                kdc.emplace();
                kdc->logIn();
            }
            squid.emplace(proxy == "basic"  ? LocalSquid::Scheme::basic
                          : proxy == "ntlm" ? LocalSquid::Scheme::ntlm
                                            : LocalSquid::Scheme::negotiateOrBasic,
                          "tester", "geheim", QByteArray(), kdc ? kdc->keytab() : QString());
            if (kdc)
                squid->host = TEST_HOST_NAME;
            url = squid->url(setting);
            name = squid->name();
        }
        QUrl to = throughTheProxy(server);
        if (anotherHost) // the test server's address, which the proxies are given as it is
            to.setHost(QStringLiteral("127.0.0.1"));
        server.route("/redirected", {.status = 302, .headers = {{"Location", to.toEncoded()}}});
        QUrl first = throughTheProxy(server);
        first.setPath(QStringLiteral("/redirected"));
        const auto restore = useProxy(url);
        TestPlace place;
        StandInChecker checker;
        TervinolaInstallHelperApp app(place.environment(first, checker.path()));
        app.showWindow(); // the run begins on the next turn of the event loop
        int asked = 0;
        connect(app.installerViewModel().get(), &InstallerViewModel::proxyLoginRequested, this, [&asked] { ++asked; });

        answerThePrompts(app, name, answers, false);

        checkTheEnd(app, place, QStringLiteral("done"), name);
        QCOMPARE(asked, int(answers.size()));
        if (squid)
            QCOMPARE(squid->accessLog().count("TCP_TUNNEL/200"), 2);
        else
            QCOMPARE(server.peers().mid(server.peers().size() - 2), (QStringList{proxiedFrom, proxiedFrom}));
    }

    // A proxy that inspects TLS, presenting certificates of the company's own root: with that
    // root trusted, the run passes as any other (the package's signature check stays the trust
    // anchor; nothing is pinned); without it, the user reads which authority the system does
    // not trust and that a company network may be inspecting connections.
    void aProxyThatInspectsTls_data()
    {
        QTest::addColumn<bool>("rootTrusted");
        QTest::newRow("the company's root trusted") << true;
        QTest::newRow("the company's root not trusted") << false;
    }

    void aProxyThatInspectsTls()
    {
        QFETCH(bool, rootTrusted);
        if (QStandardPaths::findExecutable(QStringLiteral("squid"), {QStringLiteral("/usr/sbin")}).isEmpty())
            QSKIP("needs squid (Debian: squid-openssl), the proxy companies run");
        LocalSquid squid(LocalSquid::Scheme::inspecting);
        const auto restore = useProxy(squid.url());
        TestPlace place;
        StandInChecker checker;
        InstallerEnvironment environment = place.environment(throughTheProxy(server), checker.path());
        QTemporaryDir roots;
        if (rootTrusted) { // as the system's store would have it, beside the test's own root
            environment.session.extraCaCertificates = roots.filePath("roots.pem");
            writeFile(environment.session.extraCaCertificates,
                      fileContents(TestHttpsServer::certificate("ca.pem"))
                          + fileContents(TestHttpsServer::certificate("inspection-ca.pem")));
        }
        auto model = InstallerViewModel::create(environment);
        PhaseRecorder recorder(*model);

        model->start();
        QVERIFY(recorder.waitForRunEnd());

        if (rootTrusted) {
            QCOMPARE(describe(recorder.phases.last()), QStringLiteral("done"));
            QVERIFY(fileContents(place.packagePath()) == body);
            QVERIFY(squid.accessLog().contains(packagePath)); // it read the request itself
        } else {
            QCOMPARE(describe(recorder.phases.last()),
                     QStringLiteral("failed(Download fehlgeschlagen: Das Zertifikat des Servers stammt von einer "
                                    "Zertifizierungsstelle („Firmennetz Inspektion CA“), der dieses System nicht "
                                    "vertraut. In Firmennetzen prüft oft ein Proxy-Server die verschlüsselten "
                                    "Verbindungen; dann muss dessen Stammzertifikat auf diesem Rechner installiert "
                                    "sein. Bitte fragen Sie Ihre IT-Abteilung.)"));
        }
    }

    // A password goes to the proxy that asked, once for each try, as UTF-8: the relay decodes
    // every Proxy-Authorization a run sends.
    void eachLoginGoesOnceAsUtf8()
    {
        ClosingProxy relay(QStringLiteral("Grüße-7€"), QStringLiteral("tunnel"));
        const auto restore = useProxy(relay.url());
        TestPlace place;
        StandInChecker checker;
        TervinolaInstallHelperApp app(place.environment(throughTheProxy(server), checker.path()));
        app.showWindow();

        answerThePrompts(app, relay.name(), {"tester:falsch", "tester:Grüße-7€"}, false);

        checkTheEnd(app, place, QStringLiteral("done"), relay.name());
        QCOMPARE(relay.logins(), (QStringList{"auth Basic tester:falsch", "auth Basic tester:Grüße-7€"}));
    }

    // NTLM as a Windows domain checks it (NTLMv2 over the UTF-16LE password, the user's name in
    // capitals), and challenges listed in one field as RFC 9110 allows: a login within Latin-1
    // logs in as typed; one NTLM cannot carry goes in another scheme the proxy offers, or is never
    // sent and the user reads why. No logon fails on the way.
    void ntlmAsADomainChecksIt_data()
    {
        QTest::addColumn<QString>("challenges"); // its one Proxy-Authenticate field
        QTest::addColumn<QString>("password");   // the user jürgen's, typed at the prompt
        QTest::addColumn<QString>("ended");      // "done", or the failure, %1 the proxy
        QTest::addColumn<QStringList>("logins"); // as the proxy logged them
        QTest::addColumn<bool>("tls");           // it is an https:// proxy
        const QString done = QStringLiteral("done");
        QTest::newRow("NTLM, umlauts and ß") << "NTLM" << QStringLiteral("Grüße-7") << done
                                             << QStringList{QStringLiteral("auth NTLM JÜRGEN ok")} << false;
        QTest::newRow("Negotiate and NTLM in one field, no ticket")
            << "Negotiate, NTLM" << QStringLiteral("Grüße-7") << done
            << QStringList{QStringLiteral("auth NTLM JÜRGEN ok")} << false;
        // Basic would carry it in the clear: not in NTLM's place on a plain way to the proxy.
        QTest::newRow("NTLM and Basic in one field, the euro sign: never sent")
            << "NTLM, Basic realm=\"Firma\"" << QStringLiteral("Grüße-7€")
            << QStringLiteral("Download fehlgeschlagen: ")
                   + downloadText::proxyLoginCannotCarry(QStringLiteral("%1"), QStringLiteral("€"))
            << QStringList() << false;
        QTest::newRow("NTLM only, the euro sign: never sent")
            << "NTLM" << QStringLiteral("Grüße-7€")
            << QStringLiteral("Download fehlgeschlagen: ")
                   + downloadText::proxyLoginCannotCarry(QStringLiteral("%1"), QStringLiteral("€"))
            << QStringList() << false;
        QTest::newRow("NTLM and Basic in one field at an HTTPS proxy, the euro sign: Basic, inside its TLS")
            << "NTLM, Basic realm=\"Firma\"" << QStringLiteral("Grüße-7€") << done
            << QStringList{QStringLiteral("auth Basic jürgen:Grüße-7€")} << true;
    }

    void ntlmAsADomainChecksIt()
    {
        QFETCH(QString, challenges);
        QFETCH(QString, password);
        QFETCH(QString, ended);
        QFETCH(QStringList, logins);
        QFETCH(bool, tls);
        QStringList more{QStringLiteral("--challenges"), challenges};
        if (tls)
            more << QStringLiteral("--tls") << TestHttpsServer::certificate(QStringLiteral("server.pem"))
                 << TestHttpsServer::certificate(QStringLiteral("server.key"));
        ClosingProxy domain(password, QStringLiteral("tunnel"), QStringLiteral("jürgen"), more);
        if (tls)
            domain.scheme = "https";
        const auto restore = useProxy(domain.url());
        TestPlace place;
        StandInChecker checker;
        TervinolaInstallHelperApp app(place.environment(throughTheProxy(server), checker.path()));
        app.showWindow();

        answerThePrompts(app, domain.name(), {QStringLiteral("jürgen:") + password}, false);

        checkTheEnd(app, place, ended, domain.name(), password);
        QCOMPARE(domain.logins(), logins);
    }

    // An https:// proxy's TLS session is the proxy's own: its close_notify, which it sends
    // whenever the server's side of the tunnel ends, proves nothing of a body that ends with the
    // connection, and its certificate is judged for the proxy's own name and told as the proxy's.
    void anHttpsProxysTlsIsItsOwn_data()
    {
        QTest::addColumn<QString>("certificate"); // the proxy's, of the test certificates
        QTest::addColumn<bool>("cut");            // the server cuts the body without its close_notify
        QTest::addColumn<QString>("ended");       // "done", or the failure; %1 the proxy
        QTest::newRow("a body without a length, whole with the server's close_notify")
            << "server.pem" << false << "done";
        // Told as a cut or as a closed connection, as the libcurl in use reads OpenSSL's report of
        // a TLS session without its end (7.88 and 8.21 differ); never placed.
        QTest::newRow("a body without a length cut by the server, the proxy's TLS ended in order")
            << "server.pem" << true << "refused";
        QTest::newRow("the proxy's certificate for another name")
            << "other-host.pem" << false
            << "Download fehlgeschlagen: "
                   + downloadText::proxyCertificateRefused("%1", downloadText::CertificateFault::name, {});
        QTest::newRow("the proxy's certificate from an authority nobody here trusts")
            << "untrusted.pem" << false
            << "Download fehlgeschlagen: "
                   + downloadText::proxyCertificateRefused("%1", downloadText::CertificateFault::untrustedAuthority,
                                                           QStringLiteral("127.0.0.1"));
    }

    void anHttpsProxysTlsIsItsOwn()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, cut);
        QFETCH(QString, ended);
        ClosingProxy proxy(QStringLiteral("geheim"), QStringLiteral("tunnel"), QStringLiteral("tester"),
                           {QStringLiteral("--tls"), TestHttpsServer::certificate(certificate),
                            TestHttpsServer::certificate(QStringLiteral("server.key"))});
        proxy.scheme = "https";
        const auto restore = useProxy(proxy.url("tester:geheim"));
        TestHttpsServer::Response response{.body = body, .announceLength = false};
        if (cut)
            response.cut = {body.size() / 2, TestHttpsServer::Cut::Kind::noCloseNotify};
        server.route("/no-length/zandorup_client_latest.pkg", response);
        QUrl location = throughTheProxy(server);
        location.setPath(QStringLiteral("/no-length/zandorup_client_latest.pkg"));
        TestPlace place;
        writeFile(place.packagePath(), "the earlier package");
        StandInChecker checker;
        TervinolaInstallHelperApp app(place.environment(location, checker.path()));
        app.showWindow();

        if (ended == "refused") {
            const QStringList told{"failed(Download fehlgeschlagen: " + downloadText::cutShort(body.size() / 2, -1)
                                       + ')',
                                   "failed(Download fehlgeschlagen: " + downloadText::connectionClosed() + ')'};
            const QString phase = endOfTheRun(app);
            QVERIFY2(told.contains(phase), qPrintable(phase));
        } else {
            checkTheEnd(app, place, ended, proxy.name());
        }
        if (ended != "done")
            QCOMPARE(fileContents(place.packagePath()), QByteArray("the earlier package"));
        QCOMPARE(proxy.logins().isEmpty(), certificate != "server.pem"); // asked only inside its own TLS
    }

    // Every proxy the configuration names is used as it names it, through the setting or a
    // proxy script: an IPv6 address, HTTPS, SOCKS4, SOCKS4a, SOCKS5 and SOCKS5 with the name
    // looked up by the proxy (the test server sees the request come from the proxy's address).
    // SOCKS4a has no proxy here to speak to: Dante answers its requests as SOCKS4 ones it refuses.
    // A scheme the program cannot speak fails naming the proxy, never going direct; a SOCKS
    // proxy's refusal is told by its reason.
    void everyProxyIsUsedAsNamed_data()
    {
        QTest::addColumn<QString>("proxy");     // "squid on ::1", "squid https", "microsocks", "dante"
        QTest::addColumn<QString>("named");     // the setting, or "PAC ..." a script's answer; %p the port
        QTest::addColumn<QString>("downloads"); // "up", or "closed": the download server's port
        QTest::addColumn<QString>("ended");     // "done", or the failure, %1 the proxy
        const QString up = QStringLiteral("up");
        const QString done = QStringLiteral("done");
        QTest::newRow("squid on [::1]") << "squid on ::1"
                                        << "http://[::1]:%p" << up << done;
        QTest::newRow("a script: squid on [::1]") << "squid on ::1"
                                                  << "PAC PROXY [::1]:%p" << up << done;
        QTest::newRow("squid as an HTTPS proxy") << "squid https"
                                                 << "https://127.0.0.1:%p" << up << done;
        QTest::newRow("SOCKS5, the name looked up by the proxy") << "microsocks"
                                                                 << "socks5h://127.0.0.1:%p" << up << done;
        QTest::newRow("SOCKS5") << "microsocks"
                                << "socks5://127.0.0.1:%p" << up << done;
        QTest::newRow("a script: SOCKS5") << "microsocks"
                                          << "PAC SOCKS5 127.0.0.1:%p" << up << done;
        QTest::newRow("a script: SOCKS") << "microsocks"
                                         << "PAC SOCKS 127.0.0.1:%p" << up << done;
        QTest::newRow("SOCKS4") << "dante"
                                << "socks4://127.0.0.1:%p" << up << done;
        QTest::newRow("a script: SOCKS4") << "dante"
                                          << "PAC SOCKS4 127.0.0.1:%p" << up << done;
        QTest::newRow("a scheme the program cannot speak")
            << "microsocks"
            << "ftp://127.0.0.1:%p" << up
            << QStringLiteral("Download fehlgeschlagen: ")
                   + downloadText::proxySchemeUnknown(QStringLiteral("127.0.0.1:%p"), QStringLiteral("ftp"));
        QTest::newRow("SOCKS5: the download server refuses the proxy")
            << "microsocks"
            << "socks5h://127.0.0.1:%p"
            << "closed"
            << QStringLiteral("Download fehlgeschlagen: ")
                   + downloadText::socksProxyRefused(QStringLiteral("%1"), downloadText::SocksRefusal::serverRefused);
        QTest::newRow("SOCKS4: the download server refuses the proxy")
            << "dante"
            << "socks4://127.0.0.1:%p"
            << "closed"
            << QStringLiteral("Download fehlgeschlagen: ")
                   + downloadText::socksProxyRefused(QStringLiteral("%1"), downloadText::SocksRefusal::notAllowed);
    }

    void everyProxyIsUsedAsNamed()
    {
        QFETCH(QString, proxy);
        QFETCH(QString, named);
        QFETCH(QString, downloads);
        QFETCH(QString, ended);
        if (proxy.startsWith("squid")
            && QStandardPaths::findExecutable(QStringLiteral("squid"), {QStringLiteral("/usr/sbin")}).isEmpty())
            QSKIP("needs squid (Debian: squid-openssl), the proxy companies run");
        if (proxy == "microsocks" && QStandardPaths::findExecutable(QStringLiteral("microsocks")).isEmpty())
            QSKIP("needs microsocks (Debian: microsocks), a SOCKS5 proxy");
        if (proxy == "dante" && !QFile::exists(QStringLiteral("/usr/sbin/danted")))
            QSKIP("needs Dante (Debian: dante-server), a SOCKS4 and SOCKS5 proxy");
        if (named.startsWith("PAC") && !scriptRunner())
            QSKIP("needs libproxy's script runner (Debian: libproxy1-plugin-webkit)");
        std::optional<LocalSquid> squid;
        std::optional<LocalSocks> socks;
        std::optional<LocalDante> dante;
        const ProxyOnLoopback &running =
            proxy == "squid on ::1"  ? static_cast<ProxyOnLoopback &>(squid.emplace(LocalSquid::Scheme::openOnIpv6))
            : proxy == "squid https" ? squid.emplace(LocalSquid::Scheme::openHttps)
            : proxy == "dante"       ? static_cast<ProxyOnLoopback &>(dante.emplace())
                                     : socks.emplace();
        named.replace(QStringLiteral("%p"), QString::number(running.portNumber()));
        ended.replace(QStringLiteral("%p"), QString::number(running.portNumber()));
        std::optional<ScriptServer> script;
        if (named.startsWith("PAC "))
            named = QStringLiteral("pac+") + QString::fromLatin1(script.emplace(named.mid(4)).script());
        const auto restore = useProxy(named.toLatin1());
        QUrl location = throughTheProxy(server);
        if (downloads == "closed")
            location.setPort(closedPort());
        const qsizetype before = server.requests().size();
        TestPlace place;
        StandInChecker checker;
        InstallerEnvironment environment = place.environment(location, checker.path());
        environment.session.extraCaCertificates = TestHttpsServer::certificate(QStringLiteral("ca.pem"));
        TervinolaInstallHelperApp app(environment);
        app.showWindow();

        checkTheEnd(app, place, ended, running.name());
        const QStringList from = server.peers().mid(before);
        if (ended == "done")
            QVERIFY2(!from.isEmpty() && from.count(proxiedFrom) == from.size(), qPrintable(from.join(u' ')));
        else
            QVERIFY2(from.isEmpty(), qPrintable(from.join(u' '))); // never the direct way
    }

    // A redirection goes the way the system names for its target, not the first address's: the
    // script sends the download server's address direct and the mirror's through squid.
    void aRedirectionGoesTheWayOfItsTarget()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("squid"), {QStringLiteral("/usr/sbin")}).isEmpty())
            QSKIP("needs squid (Debian: squid-openssl), the proxy companies run");
        if (!scriptRunner())
            QSKIP("needs libproxy's script runner (Debian: libproxy1-plugin-webkit)");
        LocalSquid squid(LocalSquid::Scheme::open);
        server.route("/jump", {.status = 302, .headers = {{"Location", throughTheProxy(server).toEncoded()}}});
        ScriptServer scripts(
            QStringLiteral("{ return host == \"127.0.0.1\" ? \"DIRECT\" : \"PROXY %1\"; }").arg(squid.name()));
        const auto restore = useProxy("pac+" + scripts.script());
        const qsizetype before = server.peers().size();
        TestPlace place;
        StandInChecker checker;
        InstallerEnvironment environment = place.environment(server.url("/jump"), checker.path());
        auto asked = std::make_shared<QStringList>();
        const ProxyWayLookup system = platformProxyWayLookup();
        environment.session.proxyWayLookup.ways = [system, asked](const QUrl &address,
                                                                  std::chrono::milliseconds limit) {
            asked->append(address.host()); // on the lookup's thread, one at a time
            return system.ways(address, limit);
        };
        TervinolaInstallHelperApp app(environment);
        app.showWindow();

        checkTheEnd(app, place, QStringLiteral("done"), squid.name());
        QCOMPARE(server.peers().mid(before), (QStringList{QStringLiteral("127.0.0.1"), proxiedFrom}));
        QCOMPARE(*asked, (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral(TEST_HOST_NAME)}));
        QVERIFY(squid.accessLog().contains("TCP_TUNNEL/200"));
    }

    // A lookup that gives no answer is no answer: a lookup program that crashed, ended in failure,
    // printed no proxy or could not be started sends nothing past the proxy the settings name,
    // and the run says that the ways are unknown.
    void aFailedLookupIsNeverDirect_data()
    {
        QTest::addColumn<QByteArray>("program"); // the lookup's body as a shell script; empty: none there
        QTest::newRow("it crashes") << QByteArray("kill -SEGV $$");
        QTest::newRow("it ends in failure") << QByteArray("echo direct://; exit 1");
        QTest::newRow("it prints nothing") << QByteArray("exit 0");
        QTest::newRow("it prints no proxy") << QByteArray("echo 'no proxy here'");
        QTest::newRow("it is not there") << QByteArray();
    }

    void aFailedLookupIsNeverDirect()
    {
#ifdef Q_OS_MACOS
        QSKIP("the Mac asks the system, in the program's own process");
#else
        QFETCH(QByteArray, program);
        NeverAnswers configured;
        const auto restore = useProxy("http://127.0.0.1:" + QByteArray::number(configured.port()));
        QTemporaryDir folder;
        const QString lookup = folder.filePath(QStringLiteral("lookup"));
        if (!program.isEmpty()) {
            QFile script(lookup);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\n" + program + '\n');
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        }
        const qsizetype before = server.requests().size();
        TestPlace place;
        StandInChecker checker;
        InstallerEnvironment environment = place.environment(server.url(packagePath), checker.path());
        environment.session.proxyWayLookup = libproxyWayLookup(lookup);
        TervinolaInstallHelperApp app(environment);
        app.showWindow();

        checkTheEnd(app, place, QStringLiteral("Download fehlgeschlagen: %1"), downloadText::proxyLookupFailed());
        QCOMPARE(server.requests().size(), before);
#endif
    }

    // The lookup and the proxy script learn the package's address as browsers hand a script an
    // https address, its scheme, host and port: a login or a signed query in it stays with the
    // request, and no address is ever on a command line, which every process may read. The
    // package's mark of where it came from carries no login either.
    void aUrlsSecretsStayWithTheRequest()
    {
#ifdef Q_OS_MACOS
        QSKIP("the Mac asks the system, in the program's own process");
#else
        QTemporaryDir folder;
        const QString lookup = folder.filePath(QStringLiteral("lookup"));
        const QString told = folder.filePath(QStringLiteral("told"));
        {
            QFile script(lookup);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho \"arguments: $#\" > '" + QFile::encodeName(told) + "'\ncat >> '"
                         + QFile::encodeName(told) + "'\necho direct://\n");
        }
        QVERIFY(QFile::setPermissions(lookup, QFile::ReadOwner | QFile::ExeOwner));
        server.route("/signed/zandorup_client_latest.pkg?token=Signatur123", {.body = body});
        QUrl location = server.url("/signed/zandorup_client_latest.pkg");
        location.setUserInfo(QStringLiteral("kunde:Geheimnis"));
        location.setQuery(QStringLiteral("token=Signatur123"));
        TestPlace place;
        StandInChecker checker;
        InstallerEnvironment environment = place.environment(location, checker.path());
        environment.session.proxyWayLookup = libproxyWayLookup(lookup);
        TervinolaInstallHelperApp app(environment);
        app.showWindow();

        checkTheEnd(app, place, QStringLiteral("done"), {});
        QCOMPARE(QString::fromUtf8(fileContents(told)),
                 QStringLiteral("arguments: 0\nhttps://127.0.0.1:%1/\n").arg(server.port()));
        QVERIFY(server.requests().last().contains("token=Signatur123"));
        QByteArray origin(1024, Qt::Uninitialized);
        const ssize_t length = ::getxattr(QFile::encodeName(place.packagePath()).constData(), "user.xdg.origin.url",
                                          origin.data(), size_t(origin.size()));
        QVERIFY(length > 0);
        QCOMPARE(origin.left(length), location.adjusted(QUrl::RemoveUserInfo).toEncoded());
#endif
    }

    // Behind a proxy that did its part (squid opened the tunnel, microsocks connected onwards) a
    // server whose TLS handshake never comes is the server's failure, told by its name after
    // the time without data, never the proxy's, which is not passed over.
    void aSlowHandshakeBehindTheProxyIsTheServers_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::newRow("squid") << "squid";
        QTest::newRow("microsocks") << "microsocks";
    }

    void aSlowHandshakeBehindTheProxyIsTheServers()
    {
        QFETCH(QString, proxy);
        if (proxy == "squid"
            && QStandardPaths::findExecutable(QStringLiteral("squid"), {QStringLiteral("/usr/sbin")}).isEmpty())
            QSKIP("needs squid (Debian: squid-openssl), the proxy companies run");
        if (proxy == "microsocks" && QStandardPaths::findExecutable(QStringLiteral("microsocks")).isEmpty())
            QSKIP("needs microsocks (Debian: microsocks), a SOCKS5 proxy");
        std::optional<LocalSquid> squid;
        std::optional<LocalSocks> socks;
        const ProxyOnLoopback &running = proxy == "squid"
                                             ? static_cast<ProxyOnLoopback &>(squid.emplace(LocalSquid::Scheme::open))
                                             : socks.emplace();
        const auto restore = useProxy(running.url());
        NeverAnswers server; // takes the connection and never says a word
        QUrl location = throughTheProxy(this->server);
        location.setPort(server.port());
        TestPlace place;
        StandInChecker checker;
        InstallerEnvironment environment = place.environment(location, checker.path());
        environment.session.proxyAnswerLimit = std::chrono::seconds(2);
        environment.session.transferTimeout = std::chrono::seconds(5);
        TervinolaInstallHelperApp app(environment);
        app.showWindow();

        checkTheEnd(app, place,
                    QStringLiteral("Download fehlgeschlagen: ")
                        + downloadText::handshakeSlow(QStringLiteral(TEST_HOST_NAME), std::chrono::seconds(5)),
                    running.name());
    }

    // The way the program settled on is the way libcurl takes: no_proxy in the environment, in
    // either spelling, sends nothing past the proxy.
    void noProxyInTheEnvironmentChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::newRow("no_proxy") << QByteArray("no_proxy");
        QTest::newRow("NO_PROXY") << QByteArray("NO_PROXY");
    }

    void noProxyInTheEnvironmentChangesNothing()
    {
        QFETCH(QByteArray, variable);
        LocalProxy proxy;
        qputenv(variable.constData(), "*");
        const auto restore = qScopeGuard([variable] { qunsetenv(variable.constData()); });
        TestPlace place;
        StandInChecker checker;
        InstallerEnvironment environment = place.environment(throughTheProxy(server), checker.path());
        // The system's answer, as it would be with the variable read by another part of the system.
        environment.session.proxyWayLookup.ways = [&proxy](const QUrl &, std::chrono::milliseconds) {
            return QList<ProxyWay>{ProxyRoute{ProxyEndpoint{QStringLiteral("127.0.0.1"), proxy.portNumber()}}};
        };
        auto model = InstallerViewModel::create(environment);
        PhaseRecorder recorder(*model);

        model->start();
        QVERIFY(recorder.waitForRunEnd());

        QCOMPARE(describe(recorder.phases.last()), QStringLiteral("done"));
        QVERIFY(proxy.tunnels(server.port()) > 0);
    }

    // Within the limits the program already has: a proxy whose answer to CONNECT never ends (a
    // 407 with an endless body) is a proxy that did not answer, told by its name.
    void aProxysAnswerThatNeverEnds()
    {
        ClosingProxy endless(QStringLiteral("geheim"), QStringLiteral("tunnel"), QStringLiteral("tester"),
                             {QStringLiteral("--endless-407")});
        const auto restore = useProxy(endless.url());
        TestPlace place;
        StandInChecker checker;
        InstallerEnvironment environment = place.environment(throughTheProxy(server), checker.path());
        environment.session.proxyAnswerLimit = std::chrono::seconds(1);
        TervinolaInstallHelperApp app(environment);
        app.showWindow();

        checkTheEnd(app, place,
                    QStringLiteral("Download fehlgeschlagen: ") + downloadText::proxySilent(QStringLiteral("%1")),
                    endless.name());
    }

    // Quitting while the prompt is open ends the program at once and cleanly: no thread waits
    // for the answer, and the bytes kept from an earlier break stay for the next run.
    void quittingAtThePromptKeepsThePartial()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("squid"), {QStringLiteral("/usr/sbin")}).isEmpty())
            QSKIP("needs squid (Debian: squid-openssl), the proxy companies run");
        TestPlace place;
        StandInChecker checker;
        server.route(packagePath, {.body = body, .headers = {{"ETag", "\"kept\""}}, .cut = {body.size() / 2}});
        auto model = InstallerViewModel::create(place.environment(throughTheProxy(server), checker.path()));
        PhaseRecorder recorder(*model);
        model->start(); // no proxy yet: the body breaks off and its first half is kept
        QVERIFY(recorder.waitForRunEnd());
        const QString partial = place.downloads() + "/.zandorup_client.pkg.part";
        const QByteArray kept = fileContents(partial);
        QVERIFY(!kept.isEmpty());
        server.route(packagePath, {.body = body, .headers = {{"ETag", "\"kept\""}}, .ranges = true});
        LocalSquid squid(LocalSquid::Scheme::basic, "tester", "geheim");
        const auto restore = useProxy(squid.url());

        QProcess program;
        program.start(QStringLiteral(RUN_IN_WINDOW), {throughTheProxy(server).toString(), place.downloads(),
                                                      checker.path(), QStringLiteral("--close-when-asked")});
        QVERIFY(program.waitForFinished(20000));

        QCOMPARE(complaintsIn(program.readAllStandardError()), QStringList());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(fileContents(partial) == kept);
        QVERIFY(!QFile::exists(place.packagePath()));
    }

    // Behind a SOCKS proxy that connected onwards, a download server that ends the connection
    // before it answers (at once, or once it has read the request) is the server's failure,
    // never the proxy's.
    void aServerThatClosesBehindSocksIsTheServers_data()
    {
        QTest::addColumn<bool>("beforeTls");
        QTest::newRow("before TLS") << true;
        QTest::newRow("after the request") << false;
    }

    void aServerThatClosesBehindSocksIsTheServers()
    {
        QFETCH(bool, beforeTls);
        if (QStandardPaths::findExecutable(QStringLiteral("microsocks")).isEmpty())
            QSKIP("needs microsocks (Debian: microsocks), a SOCKS5 proxy");
        QTcpServer closing;
        QVERIFY(closing.listen(QHostAddress::Any));
        connect(&closing, &QTcpServer::newConnection, &closing, [&closing] {
            while (QTcpSocket *socket = closing.nextPendingConnection()) {
                socket->close();
                socket->deleteLater();
            }
        });
        server.route("/no-answer", {.statusLine = "-"});
        LocalSocks socks;
        const auto restore = useProxy(socks.url());
        QUrl location = throughTheProxy(server);
        if (beforeTls)
            location.setPort(closing.serverPort());
        else
            location.setPath(QStringLiteral("/no-answer"));
        TestPlace place;
        StandInChecker checker;
        TervinolaInstallHelperApp app(place.environment(location, checker.path()));
        app.showWindow();

        const QString told = endOfTheRun(app);
        QVERIFY2(told.startsWith(QStringLiteral("failed(Download fehlgeschlagen: ")), qPrintable(told));
        QVERIFY2(!told.contains(QStringLiteral("Proxy")), qPrintable(told));
    }

    // Closing the window while a proxy has not answered yet ends the program at once and
    // cleanly, whichever kind of proxy it is: libcurl's last calls as the transfer is taken down
    // find it whole.
    void closingWhileAProxyIsSilent_data()
    {
        QTest::addColumn<QByteArray>("scheme");
        QTest::newRow("an HTTP proxy") << QByteArray("http");
        QTest::newRow("a SOCKS5 proxy") << QByteArray("socks5");
        QTest::newRow("a SOCKS5 proxy that looks the name up") << QByteArray("socks5h");
    }

    void closingWhileAProxyIsSilent()
    {
        QFETCH(QByteArray, scheme);
        NeverAnswers silent;
        const auto restore = useProxy(scheme + "://127.0.0.1:" + QByteArray::number(silent.port()));
        TestPlace place;
        StandInChecker checker;
        QProcess program;
        const auto stop = qScopeGuard([&program] {
            program.kill();
            program.waitForFinished();
        });
        program.start(QStringLiteral(RUN_IN_WINDOW), {throughTheProxy(server).toString(), place.downloads(),
                                                      checker.path(), QStringLiteral("--close-after-a-second")});
        // The proxy's own limit is 15 s: an end well before it is the close's.
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(complaintsIn(program.readAllStandardError()), QStringList());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(!QFile::exists(place.packagePath()));
    }

    // A proxy script served on the network and read through the system's settings as Qt reads
    // them (libproxy and its script runner): its ways are followed in order, a proxy that is
    // down or silent is passed over, a script server that never answers is given up on after the
    // limit and the direct way taken; what fails in the end names each way tried.
    void proxyScripts_data()
    {
        // What the script returns, with the proxies: %squid (a real squid), %down and %down2
        // (nothing listens), %silent (never answers CONNECT).
        QTest::addColumn<QString>("ways");
        QTest::addColumn<bool>("scriptHangs");  // the script's server never answers
        QTest::addColumn<QString>("downloads"); // the download server: "up", "closed" (its port), "unknown"
        QTest::addColumn<bool>("squidAsks");    // squid asks for a Basic login; the user gives it
        QTest::addColumn<QString>("ended");     // "direct", "through squid", or the failure
        const QString squidDown = QStringLiteral("PROXY %down; PROXY %squid; DIRECT");
        const QString bothDown = QStringLiteral("PROXY %down; PROXY %down2; DIRECT");
        const QString refused = QStringLiteral("Ohne Proxy-Server: Verbindung verweigert");

        QTest::newRow("the first proxy down, the second asks for a login")
            << squidDown << false << "up" << true << "through squid";
        QTest::newRow("the first proxy silent")
            << "PROXY %silent; PROXY %squid" << false << "up" << false << "through squid";
        QTest::newRow("both proxies down, the direct way open") << bothDown << false << "up" << false << "direct";
        QTest::newRow("every way down") << bothDown << false << "closed" << false
                                        << "Die Proxy-Server „%down“ und „%down2“ sind nicht erreichbar. " + refused;
        QTest::newRow("the script server never answers: direct") << squidDown << true << "up" << false << "direct";
        QTest::newRow("the script server never answers, the direct way closed")
            << squidDown << true << "closed" << false
            << "Das Proxy-Skript des Firmennetzes unter „%script“ konnte nicht rechtzeitig gelesen werden. " + refused;
        QTest::newRow("squid cannot reach the server")
            << "PROXY %squid" << false << "closed" << false
            << QStringLiteral("Der Proxy-Server „%squid“ erreicht den Download-Server nicht (HTTP-Status 503). "
                              "Bitte versuchen Sie es später erneut, oder fragen Sie Ihre IT-Abteilung.");
        QTest::newRow("squid finds no such server")
            << "PROXY %squid" << false << "unknown" << false
            << QStringLiteral("Der Proxy-Server „%squid“ findet den Download-Server „no-such-host.invalid“ nicht. "
                              "Bitte versuchen Sie es später erneut, oder fragen Sie Ihre IT-Abteilung.");
        // A redirection through squid to a host it cannot find names that host.
        QTest::newRow("squid finds no such server, a redirection's target")
            << "PROXY %squid" << false << "to unknown" << false
            << QStringLiteral("Der Proxy-Server „%squid“ findet den Download-Server „no-such-host.invalid“ nicht. "
                              "Bitte versuchen Sie es später erneut, oder fragen Sie Ihre IT-Abteilung.");
        // A script not read in time stays unread for the run's later addresses: its limit is spent once.
        QTest::newRow("the script server never answers, two redirections: direct")
            << squidDown << true << "two hops" << false << "direct";
        QTest::newRow("a script that never returns, a redirection loop")
            << "{ while (true) {} }" << false << "loop" << false
            << "Das Proxy-Skript des Firmennetzes unter „%script“ konnte nicht rechtzeitig gelesen werden. "
               "Ohne Proxy-Server: Zu viele Weiterleitungen";
        // It costs nothing after the limit either: no core kept busy for the rest of the program.
        QTest::newRow("a script that never returns: direct")
            << "{ while (true) {} }" << false << "up" << false << "direct";
        QTest::newRow("a script that never returns, the direct way closed")
            << "{ while (true) {} }" << false << "closed" << false
            << "Das Proxy-Skript des Firmennetzes unter „%script“ konnte nicht rechtzeitig gelesen werden. " + refused;
    }

    void proxyScripts()
    {
        QFETCH(QString, ways);
        QFETCH(bool, scriptHangs);
        QFETCH(QString, downloads);
        QFETCH(bool, squidAsks);
        QFETCH(QString, ended);
        if (QStandardPaths::findExecutable(QStringLiteral("squid"), {QStringLiteral("/usr/sbin")}).isEmpty())
            QSKIP("needs squid (Debian: squid-openssl), the proxy companies run");
        if (!scriptRunner())
            QSKIP("needs libproxy's script runner (Debian: libproxy1-plugin-webkit)");
        LocalSquid squid(squidAsks ? LocalSquid::Scheme::basic : LocalSquid::Scheme::open, "tester", "geheim");
        NeverAnswers silent;
        const QStringList down{QStringLiteral("127.0.0.1:%1").arg(closedPort()),
                               QStringLiteral("127.0.0.1:%1").arg(closedPort())};
        const auto filledIn = [&](QString text) {
            return text.replace(QStringLiteral("%squid"), squid.name())
                .replace(QStringLiteral("%silent"), QStringLiteral("127.0.0.1:%1").arg(silent.port()))
                .replace(QStringLiteral("%down2"), down[1])
                .replace(QStringLiteral("%down"), down[0]);
        };
        ScriptServer scripts(filledIn(ways));
        NeverAnswers hangingScripts;
        const QByteArray script = scriptHangs
                                      ? "http://127.0.0.1:" + QByteArray::number(hangingScripts.port()) + "/proxy.pac"
                                      : scripts.script();
        const auto restore = useProxy("pac+" + script);

        QUrl location = throughTheProxy(server);
        if (downloads == "closed")
            location.setPort(closedPort());
        else if (downloads == "unknown")
            location.setHost(QStringLiteral("no-such-host.invalid"));
        QUrl unknown = location;
        unknown.setHost(QStringLiteral("no-such-host.invalid"));
        server.route("/to-unknown", {.status = 302, .headers = {{"Location", unknown.toEncoded()}}});
        server.route("/hop1", {.status = 302, .headers = {{"Location", "/hop2"}}});
        server.route("/hop2", {.status = 307, .headers = {{"Location", packagePath}}});
        server.route("/loop", {.status = 302, .headers = {{"Location", "/loop"}}});
        const QHash<QString, QByteArray> starts{
            {"to unknown", "/to-unknown"}, {"two hops", "/hop1"}, {"loop", "/loop"}};
        if (starts.contains(downloads))
            location.setPath(QString::fromLatin1(starts[downloads]));
        TestPlace place;
        StandInChecker checker;
        InstallerEnvironment environment = place.environment(location, checker.path());
        environment.session.proxyScriptLimit = std::chrono::seconds(2);
        environment.session.proxyAnswerLimit = std::chrono::seconds(1);
        // The system's own lookup, counted: once for each address the run goes to, and once in a
        // run whose script could not be read, whatever the run meets.
        auto lookups = std::make_shared<std::atomic<int>>(0);
        const ProxyWayLookup system = platformProxyWayLookup();
        environment.session.proxyWayLookup.ways = [system, lookups](const QUrl &asked,
                                                                    std::chrono::milliseconds limit) {
            ++*lookups;
            return system.ways(asked, limit);
        };
        TervinolaInstallHelperApp app(environment);
        app.showWindow();

        answerThePrompts(app, squid.name(), squidAsks ? QStringList{"tester:geheim"} : QStringList(), false);

        const bool done = ended == "direct" || ended == "through squid";
        checkTheEnd(app, place,
                    done ? QStringLiteral("done")
                         : QStringLiteral("Download fehlgeschlagen: ")
                               + filledIn(ended).replace(QStringLiteral("%script"), QString::fromLatin1(script)),
                    squid.name());
        // The first address went through squid before its redirection failed there.
        QCOMPARE(squid.accessLog().contains("TCP_TUNNEL/200"), ended == "through squid" || downloads == "to unknown");
        QCOMPARE(lookups->load(), downloads == "to unknown" ? 2 : 1);
        if (ways.startsWith(u'{')) { // the script's run is over: nothing of it is left running
            rusage before{};
            ::getrusage(RUSAGE_SELF, &before);
            QTest::qWait(1000);
            rusage after{};
            ::getrusage(RUSAGE_SELF, &after);
            const auto seconds = [](const rusage &used) {
                return double(used.ru_utime.tv_sec + used.ru_stime.tv_sec)
                       + double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
            };
            QVERIFY2(seconds(after) - seconds(before) < 0.5, "a core still busy after the run");
            QCOMPARE(lookupsRunning(), 0);
        }
    }

private:
    // Answers the prompts in front of the window, one after the other, the way a user does; the
    // first says a login was refused when `firstRefused`, every later one does.
    void answerThePrompts(TervinolaInstallHelperApp &app, const QString &proxyName, const QStringList &answers,
                          bool firstRefused, std::chrono::seconds typing = {})
    {
        const std::shared_ptr<InstallerViewModel> model = app.installerViewModel();
        for (qsizetype i = 0; i < answers.size(); ++i) {
            WAIT_UNTIL(visiblePrompt(), std::chrono::seconds(20), QStringLiteral("prompt %1").arg(i + 1));
            ProxyLoginPrompt *prompt = visiblePrompt();
            QCOMPARE(prompt->parentWidget(), app.window());
            QCOMPARE(prompt->windowModality(), Qt::WindowModal);
            const QString said = prompt->findChild<QLabel *>()->text();
            QVERIFY2(said.startsWith(QStringLiteral("Der Proxy-Server „%1“ verlangt eine Anmeldung.").arg(proxyName)),
                     qPrintable(said));
            QCOMPARE(said.contains(QStringLiteral("abgelehnt")), i > 0 || firstRefused);
            QVERIFY(model->phase().is<InstallPhase::Downloading>()); // the block behind it stays
            QCOMPARE(prompt->focusWidget()->accessibleName(), QStringLiteral("Benutzername"));
            QTest::qWait(int(std::chrono::milliseconds(typing).count()));
            if (answers[i] == "cancel") {
                QTest::keyClick(prompt, Qt::Key_Escape);
                continue;
            }
            const QStringList login = answers[i].split(u':');
            // „Anmelden“ takes no login without a user name.
            QPushButton *logIn = nullptr;
            for (QPushButton *button : prompt->findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("Anmelden"))
                    logIn = button;
            QVERIFY(logIn && !logIn->isEnabled());
            typeInto(qobject_cast<QLineEdit *>(prompt->focusWidget()), login[0]);
            QVERIFY(logIn->isEnabled());
            QTest::keyClick(prompt->focusWidget(), Qt::Key_Tab);
            auto *password = qobject_cast<QLineEdit *>(prompt->focusWidget());
            QCOMPARE(password->accessibleName(), QStringLiteral("Passwort"));
            QCOMPARE(password->echoMode(), QLineEdit::Password);
            typeInto(password, login[1]);
            QTest::keyClick(password, Qt::Key_Return); // „Anmelden“, the default button
        }
    }

    // QTest types ASCII only; an umlaut or the euro sign is put in as an input method would.
    static void typeInto(QLineEdit *field, const QString &text)
    {
        if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; }))
            QTest::keyClicks(field, text);
        else
            field->insert(text);
    }

    // The run ends as `ended` says ("done", or the failure with %1 the proxy), with no prompt
    // left, after exactly the prompts answered; the password went to the proxy and nowhere
    // else: not into the message, the window's texts or any file the run left.
    void checkTheEnd(TervinolaInstallHelperApp &app, const TestPlace &place, const QString &ended,
                     const QString &proxyName, const QString &password = QStringLiteral("geheim"))
    {
        const QString phase = endOfTheRun(app);
        if (phase.isEmpty())
            return; // the wait has failed the test
        QVERIFY(!visiblePrompt());
        if (ended == "done") {
            QCOMPARE(phase, QStringLiteral("done"));
            QVERIFY(fileContents(place.packagePath()) == body);
        } else {
            QCOMPARE(phase, QStringLiteral("failed(%1)").arg(ended.arg(proxyName)));
        }
        QVERIFY(!phase.contains(password));
        for (const QString &name : QDir(place.downloads()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY(!fileContents(place.downloads() + "/" + name).contains(password.toUtf8()));
    }

    const QString missingLogin = QStringLiteral(
        "Download fehlgeschlagen: Der Proxy-Server „%1“ verlangt eine Anmeldung, und es wurde keine gegeben. Bitte "
        "versuchen Sie es erneut und melden Sie sich an, oder fragen Sie Ihre IT-Abteilung nach den Zugangsdaten.");
};

INSTALLHELPER_TEST_MAIN(QApplication, Proxy)
#include "tst_proxy.moc"
