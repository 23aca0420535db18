// The proxy's login, step by step and without a proxy: which source is offered next, what a
// refusal of the tunnel leads to, and what a proxy's answer to CONNECT says. The real proxies (squid,
// tinyproxy, a KDC) are in tst_proxy.

#include "TestMain.h"
#include "download/DownloadTexts.h"
#include "download/ProxyLoginExchange.h"

#include <QTest>

namespace {

const QUrl location(QStringLiteral("https://download.example/downloads/zandorup_client_latest.pkg"));
const ProxyEndpoint proxy{QStringLiteral("proxy.example"), 3128};

// Which sources hold a login for the proxy: "setting", "system", "ticket"; the user's typed
// login is given as ProxyLogins::user.
ProxyLoginLookups holding(const QStringList &sources)
{
    const auto login = [](const QString &user) { return ProxyLogin{user, QStringLiteral("Grüße-7€")}; };
    return ProxyLoginLookups{
        [=](const ProxyEndpoint &asking, const QUrl &asked) -> std::optional<ProxyLogin> {
            if (!sources.contains(QStringLiteral("setting")) || asking != proxy || asked != location)
                return std::nullopt;
            return login(QStringLiteral("aus-der-einstellung"));
        },
        [=](const ProxyEndpoint &asking) -> std::optional<ProxyLogin> {
            if (!sources.contains(QStringLiteral("system")) || asking != proxy)
                return std::nullopt;
            return login(QStringLiteral("aus-dem-schluesselbund"));
        },
        [=](const ProxyEndpoint &asking) { return sources.contains(QStringLiteral("ticket")) && asking == proxy; }};
}

QString sourceName(ProxyLoginSources::Source source)
{
    switch (source) {
    case ProxyLoginSources::Source::setting: return QStringLiteral("setting");
    case ProxyLoginSources::Source::system: return QStringLiteral("system");
    case ProxyLoginSources::Source::ticket: return QStringLiteral("ticket");
    case ProxyLoginSources::Source::user: return QStringLiteral("user");
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(ProxyLogins)
Q_DECLARE_METATYPE(ProxyLoginLookups)
Q_DECLARE_METATYPE(ProxyFinding::Kind)
Q_DECLARE_METATYPE(ProxyFinding)

class ProxyLoginTest : public QObject {
    Q_OBJECT

private slots:
    // Each source once in a run, in this order; what earlier attempts used up is not offered again.
    void sourcesAreOfferedInOrderOnceEach_data()
    {
        QTest::addColumn<ProxyLoginLookups>("lookups");
        QTest::addColumn<ProxyLogins>("logins");
        QTest::addColumn<QStringList>("offers");
        const ProxyLogins fresh;
        ProxyLogins typed;
        typed.user = ProxyLogin{QStringLiteral("anna"), QStringLiteral("Grüße-7€")};
        typed.userFor = proxy.name();
        ProxyLogins typedForAnother = typed;
        typedForAnother.userFor = QStringLiteral("other.example:3128");
        ProxyLogins usedUp = typed;
        usedUp.settingOffered = usedUp.systemOffered = true;

        QTest::newRow("every source") << holding({"setting", "system", "ticket"}) << typed
                                      << QStringList{"setting", "system", "ticket", "user"};
        QTest::newRow("none but the typed one") << holding({}) << typed << QStringList{"user"};
        QTest::newRow("nothing at all") << holding({}) << fresh << QStringList{};
        QTest::newRow("typed for another proxy: not offered to this one")
            << holding({}) << typedForAnother << QStringList{};
        QTest::newRow("the setting and keychain used up by earlier attempts")
            << holding({"setting", "system", "ticket"}) << usedUp << QStringList{"ticket", "user"};
    }

    void sourcesAreOfferedInOrderOnceEach()
    {
        QFETCH(ProxyLoginLookups, lookups);
        QFETCH(ProxyLogins, logins);
        QFETCH(QStringList, offers);
        ProxyLoginSources sources(logins, lookups);
        QStringList offered;
        while (const std::optional<ProxyLoginSources::Offer> offer = sources.next(proxy, location))
            offered << sourceName(offer->source);
        QCOMPARE(offered, offers);
        // What the next attempt is given: everything offered stays used up, the typed login goes.
        const ProxyLoginRequired required = sources.required(proxy);
        QVERIFY(required.logins.settingOffered && required.logins.systemOffered && required.logins.ticketOffered);
        QVERIFY(!required.logins.user);
        QCOMPARE(required.request.proxyName(), QStringLiteral("proxy.example:3128"));
    }

    // Whether the user reads that a login was refused: only for logins the user knows of.
    void aRefusalIsToldForLoginsTheUserKnows_data()
    {
        QTest::addColumn<QString>("refusedSource");
        QTest::addColumn<bool>("told");
        QTest::newRow("the setting's") << QStringLiteral("setting") << true;
        QTest::newRow("the keychain's") << QStringLiteral("system") << true;
        QTest::newRow("a ticket") << QStringLiteral("ticket") << false;
    }

    void aRefusalIsToldForLoginsTheUserKnows()
    {
        QFETCH(QString, refusedSource);
        QFETCH(bool, told);
        ProxyLoginSources sources(ProxyLogins{}, holding({refusedSource}));
        const std::optional<ProxyLoginSources::Offer> offer = sources.next(proxy, location);
        QVERIFY(offer);
        QCOMPARE(sourceName(offer->source), refusedSource);
        sources.refused(*offer);
        QCOMPARE(sources.required(proxy).request.refused, told);
    }

    // What follows a proxy's refusal of the tunnel, from the sources left, what the request
    // carried and what the proxy answered: the next source's login or the ticket on a new
    // request, the prompt, or a failure that names the proxy.
    void eachRefusalLeadsToOneTurn_data()
    {
        QTest::addColumn<ProxyLoginLookups>("lookups");
        QTest::addColumn<QString>("carried");   // the source the refused request offered, or empty
        QTest::addColumn<QByteArray>("answer"); // the proxy's answer to CONNECT; empty: it closed
        QTest::addColumn<QString>("turn");      // "offer <source>", "ask the user", or the failure
        const QByteArray basic = "HTTP/1.1 407 x\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n";
        const QByteArray ntlmAndNegotiate =
            "HTTP/1.1 407 x\r\nProxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n\r\n";
        const QByteArray negotiateOnly = "HTTP/1.1 407 x\r\nProxy-Authenticate: Negotiate\r\n\r\n";
        const QByteArray noScheme = "HTTP/1.1 407 x\r\n\r\n";
        const QByteArray tinyproxy = "HTTP/1.0 401 Unauthorized\r\nProxy-Authenticate: Basic realm=\"t\"\r\n\r\n";
        const QByteArray forbidden = "HTTP/1.1 403 Forbidden\r\n\r\n";
        const QString none;

        QTest::newRow("asked first: the setting's login")
            << holding({"setting", "system"}) << none << basic << "offer setting";
        QTest::newRow("the setting's refused: the keychain's")
            << holding({"setting", "system"}) << "setting" << basic << "offer system";
        QTest::newRow("refused with 401 as tinyproxy does")
            << holding({"setting", "system"}) << "setting" << tinyproxy << "offer system";
        QTest::newRow("nothing left: the user") << holding({"setting"}) << "setting" << basic << "ask the user";
        QTest::newRow("Negotiate and NTLM with a ticket: the ticket first")
            << holding({"ticket"}) << none << ntlmAndNegotiate << "offer ticket";
        QTest::newRow("the ticket refused, NTLM left: the user")
            << holding({"ticket"}) << "ticket" << ntlmAndNegotiate << "ask the user";
        QTest::newRow("Basic only: no ticket offered, the password sources are")
            << holding({"ticket", "system"}) << none << basic << "offer system";
        QTest::newRow("Negotiate only: no password offered")
            << holding({"setting", "ticket"}) << none << negotiateOnly << "offer ticket";
        QTest::newRow("Negotiate only, without a ticket")
            << holding({"setting"}) << none << negotiateOnly << downloadText::proxyNeedsTicket(proxy.name());
        QTest::newRow("a 407 without a scheme")
            << holding({"setting"}) << none << noScheme << downloadText::proxyOffersNoLogin(proxy.name());
        QTest::newRow("the site refused after the login")
            << holding({"setting"}) << "setting" << forbidden << downloadText::proxyRefusedTarget(proxy.name(), 403);
        QTest::newRow("closed after the login")
            << holding({"setting"}) << "setting" << QByteArray() << downloadText::proxyClosed(proxy.name());
    }

    void eachRefusalLeadsToOneTurn()
    {
        QFETCH(ProxyLoginLookups, lookups);
        QFETCH(QString, carried);
        QFETCH(QByteArray, answer);
        QFETCH(QString, turn);
        ProxyLoginSources sources(ProxyLogins{}, lookups);
        // The carried login was offered by these same sources before.
        std::optional<ProxyLoginSources::Offer> offered;
        while (!carried.isEmpty() && (!offered || sourceName(offered->source) != carried)) {
            offered = sources.next(proxy, location);
            QVERIFY(offered);
        }
        const ProxyFinding finding =
            answer.isEmpty() ? ProxyFinding{ProxyFinding::Kind::closed, 0, {}} : judgeProxyAnswer(answer);

        const ProxyTurn next = afterTheProxysAnswer(finding, offered, sources, proxy, location);

        switch (next.kind) {
        case ProxyTurn::Kind::offer:
            QVERIFY(next.offer);
            QCOMPARE(QStringLiteral("offer ") + sourceName(next.offer->source), turn);
            if (next.offer->source != ProxyLoginSources::Source::ticket)
                QCOMPARE(next.offer->login.password, QStringLiteral("Grüße-7€"));
            break;
        case ProxyTurn::Kind::askTheUser: QCOMPARE(QStringLiteral("ask the user"), turn); break;
        case ProxyTurn::Kind::fail: QCOMPARE(next.reason, turn); break;
        }
        // The prompt says so when a login the user knows of was refused.
        if (turn == "ask the user")
            QCOMPARE(sources.required(proxy).request.refused, carried != "ticket");
    }

    // What a proxy's answer to CONNECT says, and whether it offers Basic at all (a login never
    // goes in the clear to a proxy that asked for another scheme).
    void aProxysAnswerIsReadForWhatItSays_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<ProxyFinding::Kind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("basic");
        using K = ProxyFinding::Kind;
        QTest::newRow("tunnel open") << QByteArray("HTTP/1.1 200 Connection established\r\n\r\n") << K::accepted << 0
                                     << false;
        QTest::newRow("407 for Basic") << QByteArray(
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n")
                                       << K::refused << 0 << true;
        QTest::newRow("407 for Digest only")
            << QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Digest realm=\"x\", "
                          "nonce=\"n\"\r\n\r\n")
            << K::refused << 0 << false;
        QTest::newRow("407 for Digest and Basic, any case")
            << QByteArray("HTTP/1.1 407 x\r\nproxy-authenticate: Digest realm=\"x\"\r\nPROXY-AUTHENTICATE:  basic "
                          "realm=\"x\"\r\n\r\n")
            << K::refused << 0 << true;
        QTest::newRow("a Basic realm in another header is no offer")
            << QByteArray("HTTP/1.1 407 x\r\nX-Note: Basic\r\nProxy-Authenticate: NTLM\r\n\r\n") << K::refused << 0
            << false;
        QTest::newRow("401 from an older proxy")
            << QByteArray("HTTP/1.0 401 Unauthorized\r\n\r\n") << K::refused << 0 << false;
        QTest::newRow("the site refused")
            << QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n") << K::refusedTarget << 403 << false;
        QTest::newRow("the site unreachable")
            << QByteArray("HTTP/1.1 502 Bad Gateway\r\n\r\n") << K::cannotReach << 502 << false;
        QTest::newRow("squid: no route to the name")
            << QByteArray("HTTP/1.1 500 Internal Server Error\r\nX-Squid-Error: ERR_CANNOT_FORWARD 0\r\n\r\n")
            << K::cannotFind << 500 << false;
        QTest::newRow("squid: the server refused it")
            << QByteArray("HTTP/1.1 503 Service Unavailable\r\nX-Squid-Error: ERR_CONNECT_FAIL 111\r\n\r\n")
            << K::cannotReach << 503 << false;
        QTest::newRow("no HTTP at all") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << K::unknown << 0 << false;
        QTest::newRow("no status number") << QByteArray("HTTP/1.1 OK\r\n\r\n") << K::unknown << 0 << false;
    }

    void aProxysAnswerIsReadForWhatItSays()
    {
        QFETCH(QByteArray, head);
        QFETCH(ProxyFinding::Kind, kind);
        QFETCH(int, status);
        QFETCH(bool, basic);
        const ProxyFinding finding = judgeProxyAnswer(head);
        QCOMPARE(finding.kind, kind);
        QCOMPARE(finding.status, status);
        QCOMPARE(finding.schemes.contains("basic"), basic);
    }
};

INSTALLHELPER_TEST_MAIN(QCoreApplication, ProxyLoginTest)
#include "tst_proxy_login.moc"
