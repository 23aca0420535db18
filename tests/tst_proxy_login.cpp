// The proxy's login, step by step and without a proxy: which source is offered next, what a
// refusal of the tunnel leads to, and what a proxy's answer to CONNECT says. The real proxies (squid,
// tinyproxy, a KDC) are in tst_proxy.

#include "TestMain.h"
#include "download/proxylogin/ProxyLoginExchange.h"
#include "download/proxylogin/ProxyLoginScheme.h"
#include "download/transport/NtlmLogin.h"

#include <QTest>

namespace {

const QUrl location(QStringLiteral("https://download.example/downloads/zandorup_client_latest.pkg"));
const ProxyEndpoint proxy{QStringLiteral("proxy.example"), 3128};

// The sources of a login for the proxy: the way to it, which carries the setting's login, and
// the lookups of the system's and the ticket.
struct Held {
    ProxyLoginLookups lookups;
    ProxyRoute route;
};

// Which sources hold a login for the proxy: "setting", "system", "ticket"; the user's typed
// login is given as ProxyLogins::user.
Held holding(const QStringList &sources)
{
    const auto login = [](const QString &user) { return ProxyLogin{user, QStringLiteral("Grüße-7€")}; };
    ProxyRoute route{proxy, QStringLiteral("http"), std::nullopt};
    if (sources.contains(QStringLiteral("setting")))
        route.login = login(QStringLiteral("aus-der-einstellung"));
    return Held{ProxyLoginLookups{[=](const ProxyEndpoint &asking) -> std::optional<ProxyLogin> {
                                      if (!sources.contains(QStringLiteral("system")) || asking != proxy)
                                          return std::nullopt;
                                      return login(QStringLiteral("aus-dem-schluesselbund"));
                                  },
                                  [=](const ProxyEndpoint &asking) {
                                      return sources.contains(QStringLiteral("ticket")) && asking == proxy;
                                  }},
                route};
}

// "basic digest ntlm negotiate", any of them, as libcurl reads a proxy's challenges.
ProxySchemes schemes(const QString &words)
{
    const QStringList named = words.split(u' ', Qt::SkipEmptyParts);
    return ProxySchemes{named.contains(QStringLiteral("basic")), named.contains(QStringLiteral("digest")),
                        named.contains(QStringLiteral("ntlm")), named.contains(QStringLiteral("negotiate"))};
}

QString schemeName(ProxyScheme scheme)
{
    switch (scheme) {
    case ProxyScheme::basic: return QStringLiteral("basic");
    case ProxyScheme::digest: return QStringLiteral("digest");
    case ProxyScheme::ntlm: return QStringLiteral("ntlm");
    case ProxyScheme::negotiate: return QStringLiteral("negotiate");
    }
    return {};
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

// What a refusal leads to: "offer <source> <scheme>" or "ask the user", or the run fails for
// `failure`.
struct Turn {
    QString told;
    std::optional<ProxyCause> failure;
};

Turn failing(ProxyCause::Kind kind, int status = 0, const QString &characters = {})
{
    return Turn{{}, ProxyCause{kind, proxy.name(), status, {}, characters}};
}

} // namespace

Q_DECLARE_METATYPE(ProxyLogins)
Q_DECLARE_METATYPE(Held)
Q_DECLARE_METATYPE(Turn)
Q_DECLARE_METATYPE(ProxyFinding::Kind)
Q_DECLARE_METATYPE(ProxyFinding)

class ProxyLoginTest : public QObject {
    Q_OBJECT

private slots:
    // Each source once in a run, in this order; what earlier attempts used up is not offered again.
    void sourcesAreOfferedInOrderOnceEach_data()
    {
        QTest::addColumn<Held>("held");
        QTest::addColumn<ProxyLogins>("logins");
        QTest::addColumn<QStringList>("offers");
        const ProxyLogins fresh;
        ProxyLogins typed;
        typed.user = ProxyLogin{QStringLiteral("anna"), QStringLiteral("Grüße-7€")};
        typed.userFor = proxy;
        ProxyLogins typedForAnother = typed;
        typedForAnother.userFor = ProxyEndpoint{QStringLiteral("other.example"), 3128};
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
        QFETCH(Held, held);
        QFETCH(ProxyLogins, logins);
        QFETCH(QStringList, offers);
        ProxyLoginSources sources(logins, held.lookups);
        QStringList offered;
        while (const std::optional<ProxyLoginSources::Offer> offer = sources.next(held.route))
            offered << sourceName(offer->source);
        QCOMPARE(offered, offers);
        // What the next attempt is given: everything offered stays used up, the typed login goes.
        const ProxyLoginRequired required = sources.required(proxy);
        QVERIFY(required.logins.settingOffered && required.logins.systemOffered && required.logins.ticketOffered);
        QVERIFY(!required.logins.user);
        QCOMPARE(required.request.proxyName(), QStringLiteral("proxy.example:3128"));
    }

    // What a proxy took is offered to that proxy again for the rest of the run, and to no other;
    // it goes with what the next attempt is given, and a refusal of it forgets it, so that the
    // sources that are left follow.
    void whatAProxyTookServesTheRun()
    {
        const Held held = holding({"system"});
        ProxyLoginSources sources(ProxyLogins{}, held.lookups);
        const std::optional<ProxyLoginSources::Offer> offer = sources.next(held.route);
        QVERIFY(offer);
        sources.accepted(proxy, *offer);
        QCOMPARE(sources.acceptedBy(proxy), offer);
        QCOMPARE(sources.acceptedBy(ProxyEndpoint{QStringLiteral("proxy.example"), 8080}), std::nullopt);

        ProxyLoginSources nextAttempt(sources.required(proxy).logins, held.lookups);
        QCOMPARE(nextAttempt.acceptedBy(proxy), offer);
        nextAttempt.refused(proxy, *offer);
        QCOMPARE(nextAttempt.acceptedBy(proxy), std::nullopt);
        QVERIFY(nextAttempt.required(proxy).request.refused);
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
        const Held held = holding({refusedSource});
        ProxyLoginSources sources(ProxyLogins{}, held.lookups);
        const std::optional<ProxyLoginSources::Offer> offer = sources.next(held.route);
        QVERIFY(offer);
        QCOMPARE(sourceName(offer->source), refusedSource);
        sources.refused(proxy, *offer);
        QCOMPARE(sources.required(proxy).request.refused, told);
    }

    // What follows a proxy's refusal of the tunnel, from the sources left, what the request
    // carried and what the proxy offered: the next source's login (in the scheme that carries it)
    // or the ticket on a new request, the prompt, or a failure that names the proxy. Every login
    // the sources hold here has the password "Grüße-7€", which NTLM cannot carry.
    void eachRefusalLeadsToOneTurn_data()
    {
        QTest::addColumn<Held>("held");
        QTest::addColumn<QString>("carried");   // the source the refused request offered, or empty
        QTest::addColumn<QByteArray>("answer"); // the proxy's answer to CONNECT; empty: it closed
        QTest::addColumn<QString>("offered");   // the schemes libcurl read from it
        QTest::addColumn<Turn>("turn");
        const QByteArray refused = "HTTP/1.1 407 x\r\n\r\n";
        const QByteArray tinyproxy = "HTTP/1.0 401 Unauthorized\r\n\r\n";
        const QByteArray forbidden = "HTTP/1.1 403 Forbidden\r\n\r\n";
        const QString none;

        QTest::newRow("asked first: the setting's login")
            << holding({"setting", "system"}) << none << refused << "basic" << Turn{"offer setting basic"};
        QTest::newRow("the setting's refused: the keychain's")
            << holding({"setting", "system"}) << "setting" << refused << "basic" << Turn{"offer system basic"};
        QTest::newRow("refused with 401 as tinyproxy does")
            << holding({"setting", "system"}) << "setting" << tinyproxy << "basic" << Turn{"offer system basic"};
        QTest::newRow("refused without naming a scheme again: the one used stands")
            << holding({"setting", "system"}) << "setting" << tinyproxy << "" << Turn{"offer system basic"};
        QTest::newRow("nothing left: the user")
            << holding({"setting"}) << "setting" << refused << "basic" << Turn{"ask the user"};
        QTest::newRow("Digest beside Basic: never in the clear")
            << holding({"setting"}) << none << refused << "basic digest" << Turn{"offer setting digest"};
        QTest::newRow("Negotiate and NTLM with a ticket: the ticket first")
            << holding({"ticket"}) << none << refused << "negotiate ntlm" << Turn{"offer ticket negotiate"};
        QTest::newRow("the ticket refused, NTLM left: the user")
            << holding({"ticket"}) << "ticket" << refused << "negotiate ntlm" << Turn{"ask the user"};
        QTest::newRow("Basic only: no ticket offered, the password sources are")
            << holding({"ticket", "system"}) << none << refused << "basic" << Turn{"offer system basic"};
        QTest::newRow("Negotiate only: no password offered")
            << holding({"setting", "ticket"}) << none << refused << "negotiate" << Turn{"offer ticket negotiate"};
        QTest::newRow("Negotiate only, without a ticket")
            << holding({"setting"}) << none << refused << "negotiate" << failing(ProxyCause::Kind::needsTicket);
        QTest::newRow("Negotiate only, the valid ticket refused")
            << holding({"ticket"}) << "ticket" << refused << "negotiate" << failing(ProxyCause::Kind::refusedTicket);
        // Basic sends the password in the clear: in NTLM's place only inside TLS to the proxy.
        QTest::newRow("NTLM beside Basic, a password NTLM cannot carry: never in the clear")
            << holding({"setting"}) << none << refused << "ntlm basic"
            << failing(ProxyCause::Kind::loginCannotCarry, 0, QStringLiteral("€"));
        QTest::newRow("NTLM beside Basic at an HTTPS proxy, a password NTLM cannot carry: Basic")
            << holding({"setting"}) << none << refused << "ntlm basic https" << Turn{"offer setting basic"};
        QTest::newRow("NTLM beside Digest, a password NTLM cannot carry: Digest")
            << holding({"system"}) << none << refused << "ntlm digest basic" << Turn{"offer system digest"};
        QTest::newRow("NTLM only, a password it cannot carry: never sent")
            << holding({"setting"}) << none << refused << "ntlm"
            << failing(ProxyCause::Kind::loginCannotCarry, 0, QStringLiteral("€"));
        QTest::newRow("a 407 without a scheme")
            << holding({"setting"}) << none << refused << "" << failing(ProxyCause::Kind::offersNoLogin);
        QTest::newRow("the site refused after the login")
            << holding({"setting"}) << "setting" << forbidden << "" << failing(ProxyCause::Kind::refusedTarget, 403);
        QTest::newRow("closed after the login")
            << holding({"setting"}) << "setting" << QByteArray() << "" << failing(ProxyCause::Kind::closed);
    }

    void eachRefusalLeadsToOneTurn()
    {
        QFETCH(Held, held);
        QFETCH(QString, carried);
        QFETCH(QByteArray, answer);
        QFETCH(QString, offered);
        QFETCH(Turn, turn);
        ProxyLoginSources sources(ProxyLogins{}, held.lookups);
        // The carried login was offered by these same sources before, in the scheme the proxy
        // asked for then.
        std::optional<ProxyLoginSources::Offer> offeredBefore;
        while (!carried.isEmpty() && (!offeredBefore || sourceName(offeredBefore->source) != carried)) {
            offeredBefore = sources.next(held.route);
            QVERIFY(offeredBefore);
        }
        const ProxyFinding finding = answer.isEmpty() ? ProxyFinding{ProxyFinding::Kind::closed, 0, {}}
                                                      : judgeProxyAnswer(answer, schemes(offered));

        ProxyRoute route = held.route;
        if (offered.contains(QStringLiteral("https")))
            route.scheme = QStringLiteral("https");
        const ProxyTurn next = afterTheProxysAnswer(finding, offeredBefore, sources, route, location);

        switch (next.kind) {
        case ProxyTurn::Kind::offer:
            QVERIFY(next.offer);
            QCOMPARE(QStringLiteral("offer %1 %2").arg(sourceName(next.offer->source), schemeName(next.offer->scheme)),
                     turn.told);
            if (next.offer->source != ProxyLoginSources::Source::ticket)
                QCOMPARE(next.offer->login.password, QStringLiteral("Grüße-7€"));
            break;
        case ProxyTurn::Kind::askTheUser: QCOMPARE(QStringLiteral("ask the user"), turn.told); break;
        case ProxyTurn::Kind::fail: QCOMPARE(std::optional(next.cause), turn.failure); break;
        }
        // The prompt says so when a login the user knows of was refused.
        if (turn.told == "ask the user")
            QCOMPARE(sources.required(proxy).request.refused, carried != "ticket");
    }

    // The scheme a password goes in, and what libcurl's NTLM is handed: Latin-1 as typed, the
    // user's own name in capitals as a domain hashes it; what NTLM cannot carry is never sent in it.
    void aLoginGoesInASchemeThatCarriesIt_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("scheme"); // or "none"
        QTest::addColumn<QString>("beyond"); // what NTLM cannot carry
        QTest::addColumn<QString>("ntlmUser");

        QTest::newRow("umlauts and ß: NTLM, in capitals")
            << "ntlm basic" << QStringLiteral("jürgen") << QStringLiteral("Grüße-7") << "ntlm"
            << "" << QStringLiteral("JÜRGEN");
        QTest::newRow("the domain kept as written")
            << "ntlm" << QStringLiteral("Firma\\straße") << QStringLiteral("geheim") << "ntlm"
            << "" << QStringLiteral("Firma\\STRAßE");
        QTest::newRow("the domain after a slash")
            << "ntlm" << QStringLiteral("Firma/jürgen") << QStringLiteral("x") << "ntlm"
            << "" << QStringLiteral("Firma/JÜRGEN");
        QTest::newRow("the euro sign, NTLM beside Basic: never in the clear")
            << "ntlm basic" << QStringLiteral("jürgen") << QStringLiteral("Grüße-7€") << "none" << QStringLiteral("€")
            << QString();
        QTest::newRow("the euro sign, NTLM beside Basic at an HTTPS proxy: Basic")
            << "ntlm basic https" << QStringLiteral("jürgen") << QStringLiteral("Grüße-7€") << "basic"
            << QStringLiteral("€") << QString();
        QTest::newRow("the euro sign, Basic alone: Basic, as the proxy asks")
            << "basic" << QStringLiteral("jürgen") << QStringLiteral("Grüße-7€") << "basic" << QStringLiteral("€")
            << QString();
        QTest::newRow("the euro sign: Digest before Basic")
            << "basic ntlm digest" << QStringLiteral("jürgen") << QStringLiteral("7€-7€") << "digest"
            << QStringLiteral("€") << QString();
        QTest::newRow("the euro sign, NTLM only: none")
            << "ntlm" << QStringLiteral("jürgen") << QStringLiteral("Grüße-7€") << "none" << QStringLiteral("€")
            << QString();
        QTest::newRow("a name whose capital is beyond Latin-1")
            << "ntlm" << QStringLiteral("ÿvonne") << QStringLiteral("x") << "none" << QStringLiteral("ÿ") << QString();
        QTest::newRow("Greek and a character beyond 16 bits")
            << "ntlm" << QStringLiteral("Ωmega") << QStringLiteral("😀x😀") << "none" << QStringLiteral("Ω😀")
            << QString();
        QTest::newRow("Digest and Basic: Digest")
            << "digest basic" << QStringLiteral("tester") << QStringLiteral("geheim") << "digest"
            << "" << QStringLiteral("TESTER");
        QTest::newRow("Negotiate alone takes no password")
            << "negotiate" << QStringLiteral("tester") << QStringLiteral("geheim") << "none"
            << "" << QStringLiteral("TESTER");
    }

    void aLoginGoesInASchemeThatCarriesIt()
    {
        QFETCH(QString, offered);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, scheme);
        QFETCH(QString, beyond);
        QFETCH(QString, ntlmUser);
        const ProxyLogin login{user, password};
        const std::optional<ProxyScheme> chosen =
            passwordScheme(schemes(offered), login, offered.contains(QStringLiteral("https")));
        QCOMPARE(chosen ? schemeName(*chosen) : QStringLiteral("none"), scheme);
        QCOMPARE(beyondNtlm(login), beyond);
        if (beyond.isEmpty()) {
            const auto [userBytes, passwordBytes] = ntlmBytes(login);
            QCOMPARE(userBytes, ntlmUser.toLatin1());
            QCOMPARE(passwordBytes, password.toLatin1());
            QCOMPARE(passwordBytes.size(), password.size()); // one byte a character
        }
    }

    // What a proxy's answer to CONNECT says; the schemes it offered are libcurl's reading, passed
    // on with a refusal only.
    void aProxysAnswerIsReadForWhatItSays_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<ProxyFinding::Kind>("kind");
        QTest::addColumn<int>("status");
        using K = ProxyFinding::Kind;
        QTest::newRow("tunnel open") << QByteArray("HTTP/1.1 200 Connection established\r\n\r\n") << K::accepted << 0;
        QTest::newRow("407") << QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n") << K::refused << 0;
        QTest::newRow("401 from an older proxy") << QByteArray("HTTP/1.0 401 Unauthorized\r\n\r\n") << K::refused << 0;
        QTest::newRow("the site refused") << QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n") << K::refusedTarget << 403;
        QTest::newRow("the site unreachable")
            << QByteArray("HTTP/1.1 502 Bad Gateway\r\n\r\n") << K::cannotReach << 502;
        QTest::newRow("squid: no route to the name")
            << QByteArray("HTTP/1.1 500 Internal Server Error\r\nX-Squid-Error: ERR_CANNOT_FORWARD 0\r\n\r\n")
            << K::cannotFind << 500;
        QTest::newRow("squid: the server refused it")
            << QByteArray("HTTP/1.1 503 Service Unavailable\r\nX-Squid-Error: ERR_CONNECT_FAIL 111\r\n\r\n")
            << K::cannotReach << 503;
        QTest::newRow("no HTTP at all") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << K::unknown << 0;
        QTest::newRow("no status number") << QByteArray("HTTP/1.1 OK\r\n\r\n") << K::unknown << 0;
    }

    void aProxysAnswerIsReadForWhatItSays()
    {
        QFETCH(QByteArray, head);
        QFETCH(ProxyFinding::Kind, kind);
        QFETCH(int, status);
        const ProxyFinding finding = judgeProxyAnswer(head, schemes(QStringLiteral("digest ntlm")));
        QCOMPARE(finding.kind, kind);
        QCOMPARE(finding.status, status);
        QCOMPARE(finding.schemes.ntlm && finding.schemes.digest && !finding.schemes.basic,
                 kind == ProxyFinding::Kind::refused);
    }
};

INSTALLHELPER_TEST_MAIN(QCoreApplication, ProxyLoginTest)
#include "tst_proxy_login.moc"
