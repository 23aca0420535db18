// Which ways to the download server the system's configuration names, row by row and without a
// network: the proxy URLs libproxy gives, the Mac's settings (a script, discovery, fixed proxies
// and their exceptions), and a script that gives no answer. The real script runner is in
// tst_proxy.

#include "TestMain.h"
#include "download/proxy/MacProxyPlan.h"

#include <QTest>

namespace {

const QUrl location(QStringLiteral("https://download.example/downloads/zandorup_client_latest.pkg"));

// "direct" or "scheme host:port", with " user:password" for a login.
QString described(const QList<ProxyWay> &ways)
{
    QStringList said;
    for (const ProxyWay &way : ways) {
        if (!way) {
            said.append(QStringLiteral("direct"));
            continue;
        }
        QString one = way->scheme + u' ' + way->endpoint.name();
        if (way->login)
            one += u' ' + way->login->user + u':' + way->login->password;
        said.append(one);
    }
    return said.join(QStringLiteral(", "));
}

MacProxySettings fixed(std::vector<QString> exceptions = {}, bool simple = false)
{
    MacProxySettings settings;
    settings.https = std::pair(QStringLiteral("proxy.firma.example"), 8080);
    settings.exceptions = std::move(exceptions);
    settings.excludeSimpleHostnames = simple;
    return settings;
}

} // namespace

Q_DECLARE_METATYPE(MacProxySettings)
Q_DECLARE_METATYPE(std::vector<MacProxyEntry>)

class ProxyWaysTest : public QObject {
    Q_OBJECT

private slots:
    // What libproxy names, one URL a way, as named: every scheme libcurl speaks, an IPv6 address,
    // and a scheme it does not speak kept as it is (the way then fails naming it).
    void libproxysWaysAreRead_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("way"); // empty: left out
        QTest::newRow("an HTTP proxy") << "http://proxy.example:3128"
                                       << "http proxy.example:3128";
        QTest::newRow("the port left out") << "http://proxy.example"
                                           << "http proxy.example:80";
        QTest::newRow("a login written in the setting, UTF-8")
            << "http://tester:Gr%C3%BC%C3%9Fe-7%E2%82%AC@proxy.example:3128"
            << QStringLiteral("http proxy.example:3128 tester:Grüße-7€");
        QTest::newRow("an IPv6 address") << "http://[2001:db8::8]:3128"
                                         << "http [2001:db8::8]:3128";
        QTest::newRow("HTTPS, its port left out") << "https://proxy.example"
                                                  << "https proxy.example:443";
        QTest::newRow("SOCKS5, the name looked up here") << "socks5://socks.example:1080"
                                                         << "socks5 socks.example:1080";
        QTest::newRow("SOCKS5, the name looked up by the proxy") << "socks5h://[::1]:1080"
                                                                 << "socks5h [::1]:1080";
        QTest::newRow("SOCKS of no version, its port left out") << "socks://socks.example"
                                                                << "socks5h socks.example:1080";
        QTest::newRow("SOCKS4") << "socks4://socks.example:1080"
                                << "socks4 socks.example:1080";
        QTest::newRow("SOCKS4a") << "SOCKS4A://socks.example:1080"
                                 << "socks4a socks.example:1080";
        QTest::newRow("the direct way") << "direct://"
                                        << "direct";
        QTest::newRow("an FTP proxy: kept as named") << "ftp://proxy.example:21"
                                                     << "ftp proxy.example:21";
        QTest::newRow("no host: left out") << "http://"
                                           << "";
    }

    void libproxysWaysAreRead()
    {
        QFETCH(QString, named);
        QFETCH(QString, way);
        const std::optional<ProxyWay> read = proxyWayFrom(QUrl(named));
        QCOMPARE(read ? described({*read}) : QString(), way);
    }

    // What the Mac's settings say to do for the package's address.
    void theMacsSettingsArePlanned_data()
    {
        QTest::addColumn<MacProxySettings>("settings");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("script"); // to be run; empty: none
        QTest::addColumn<QString>("ways");   // otherwise

        MacProxySettings scriptAndDiscovery;
        scriptAndDiscovery.script = QStringLiteral("http://pac.firma.example/proxy.pac");
        scriptAndDiscovery.autoDiscovery = true;
        scriptAndDiscovery.https = fixed().https;
        MacProxySettings discovery;
        discovery.autoDiscovery = true;
        discovery.https = fixed().https;
        MacProxySettings socksOnly;
        socksOnly.socks = std::pair(QStringLiteral("socks.firma.example"), 1080);
        MacProxySettings both = fixed();
        both.socks = socksOnly.socks;

        QTest::newRow("nothing set") << MacProxySettings() << "download.example"
                                     << ""
                                     << "direct";
        QTest::newRow("a script named, before discovery and fixed proxies") << scriptAndDiscovery << "download.example"
                                                                            << "http://pac.firma.example/proxy.pac"
                                                                            << "";
        QTest::newRow("discovery, before the fixed proxy") << discovery << "download.example"
                                                           << "http://wpad/wpad.dat"
                                                           << "";
        QTest::newRow("the secure web proxy") << fixed() << "download.example"
                                              << ""
                                              << "http proxy.firma.example:8080";
        QTest::newRow("the secure web proxy before SOCKS") << both << "download.example"
                                                           << ""
                                                           << "http proxy.firma.example:8080";
        QTest::newRow("SOCKS alone") << socksOnly << "download.example"
                                     << ""
                                     << "socks5h socks.firma.example:1080";
        QTest::newRow("an exception by name") << fixed({"download.example"}) << "download.example"
                                              << ""
                                              << "direct";
        QTest::newRow("an exception by pattern, any case") << fixed({"*.local", "*.EXAMPLE"}) << "download.example"
                                                           << ""
                                                           << "direct";
        QTest::newRow("an exception by domain") << fixed({".example"}) << "cdn.download.example"
                                                << ""
                                                << "direct";
        QTest::newRow("exceptions that do not match") << fixed({"*.local", "example.org", ""}) << "download.example"
                                                      << ""
                                                      << "http proxy.firma.example:8080";
        QTest::newRow("a simple host name excluded") << fixed({}, true) << "downloads"
                                                     << ""
                                                     << "direct";
        QTest::newRow("a full name is not simple") << fixed({}, true) << "download.example"
                                                   << ""
                                                   << "http proxy.firma.example:8080";
    }

    void theMacsSettingsArePlanned()
    {
        QFETCH(MacProxySettings, settings);
        QFETCH(QString, host);
        QFETCH(QString, script);
        QFETCH(QString, ways);
        QUrl asked = location;
        asked.setHost(host);
        const MacProxyPlan plan = planFromMacSettings(settings, asked);
        QCOMPARE(plan.script.value_or(QString()), script);
        QCOMPARE(described(plan.ways), ways);
    }

    // The Mac's lookup where the system has no answer for the address: the script the settings
    // name, its answer in its order; no answer in time, the direct way; the address named in the
    // message only when it is a setting.
    void aScriptsAnswerGivesTheWays()
    {
        MacProxySettings settings;
        settings.script = QStringLiteral("http://pac.firma.example/proxy.pac");
        std::optional<std::vector<MacProxyEntry>> answer =
            std::vector<MacProxyEntry>{{MacProxyEntry::Kind::http, QStringLiteral("a.firma.example"), 8080},
                                       {MacProxyEntry::Kind::socks, QStringLiteral("b.firma.example"), 1080},
                                       {MacProxyEntry::Kind::direct, QString(), 0}};
        QString ranScript;
        QString ranFor;
        std::chrono::milliseconds ranWithin{};
        const ProxyWayLookup lookup = macProxyWayLookup(
            [&] { return settings; }, [](const QString &) { return std::optional<std::vector<MacProxyEntry>>(); },
            [&](const MacProxyEntry &script, const QString &asked, std::chrono::milliseconds limit) {
                ranScript = script.host, ranFor = asked, ranWithin = limit;
                return answer;
            });

        QCOMPARE(described(lookup.ways(location, std::chrono::seconds(15)).value_or(QList<ProxyWay>())),
                 QStringLiteral("http a.firma.example:8080, socks5h b.firma.example:1080, direct"));
        QCOMPARE(ranScript, *settings.script);
        QCOMPARE(ranFor, location.toString());
        QCOMPARE(ranWithin, std::chrono::milliseconds(15000));
        QCOMPARE(lookup.script(), settings.script);

        answer.reset(); // no answer within the limit: nothing named, so the direct way
        QVERIFY(!lookup.ways(location, std::chrono::seconds(15)));
        settings.script.reset();
        settings.autoDiscovery = true;
        QCOMPARE(lookup.script(), std::optional(QString()));
        settings.autoDiscovery = false;
        QCOMPARE(lookup.script(), std::nullopt);
    }

    // The system's own answer for the address comes first, whatever the settings would plan
    // (its exceptions with address ranges, a VPN's proxies, an inline script are the system's
    // business): its ways in order, a script it names run (at an address or inline) and its
    // answer put in the script's place.
    void theSystemsAnswerComesFirst_data()
    {
        using Kind = MacProxyEntry::Kind;
        QTest::addColumn<std::vector<MacProxyEntry>>("named");
        QTest::addColumn<QString>("ways"); // "none": no answer in time
        const MacProxyEntry direct{Kind::direct, {}, 0};
        const MacProxyEntry http{Kind::http, QStringLiteral("proxy.firma.example"), 8080};
        const MacProxyEntry atAddress{Kind::scriptAddress, QStringLiteral("http://pac.firma.example/p.pac"), 0};
        const MacProxyEntry inlineScript{Kind::scriptText, QStringLiteral("function FindProxyForURL(u, h) {}"), 0};
        const MacProxyEntry silentScript{Kind::scriptText, QStringLiteral("while (true) {}"), 0};
        QTest::newRow("direct, though the settings name a proxy") << std::vector{direct} << "direct";
        QTest::newRow("a proxy, then direct") << std::vector{http, direct} << "http proxy.firma.example:8080, direct";
        QTest::newRow("a script at an address")
            << std::vector{atAddress} << "socks5h s.firma.example:1080, http a.firma.example:3128";
        QTest::newRow("an inline script")
            << std::vector{inlineScript} << "socks5h s.firma.example:1080, http a.firma.example:3128";
        QTest::newRow("a script with no answer in time") << std::vector{silentScript, direct} << "none";
    }

    void theSystemsAnswerComesFirst()
    {
        QFETCH(std::vector<MacProxyEntry>, named);
        QFETCH(QString, ways);
        const ProxyWayLookup lookup =
            macProxyWayLookup([] { return fixed(); },
                              [&](const QString &asked) {
                                  if (asked != location.toString())
                                      return std::optional<std::vector<MacProxyEntry>>();
                                  return std::optional(named);
                              },
                              [](const MacProxyEntry &script, const QString &, std::chrono::milliseconds) {
                                  if (script.host.contains(QStringLiteral("while")))
                                      return std::optional<std::vector<MacProxyEntry>>();
                                  return std::optional(std::vector<MacProxyEntry>{
                                      {MacProxyEntry::Kind::socks, QStringLiteral("s.firma.example"), 1080},
                                      {MacProxyEntry::Kind::http, QStringLiteral("a.firma.example"), 3128}});
                              });
        const std::optional<QList<ProxyWay>> found = lookup.ways(location, std::chrono::seconds(15));
        QCOMPARE(found ? described(*found) : QStringLiteral("none"), ways);
    }
};

INSTALLHELPER_TEST_MAIN(QCoreApplication, ProxyWaysTest)
#include "tst_proxy_ways.moc"
