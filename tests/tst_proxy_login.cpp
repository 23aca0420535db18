// The proxy's login, step by step and without a proxy: which source is offered next, where the
// end of a request leads, and what a proxy's answer to CONNECT says. The real proxies (squid,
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

QString stepName(std::optional<ProxyStep> step)
{
    if (!step)
        return QStringLiteral("none");
    switch (*step) {
    case ProxyStep::askTheUser: return QStringLiteral("ask the user");
    case ProxyStep::sendTheTicket: return QStringLiteral("send the ticket");
    case ProxyStep::judgeTheLogin: return QStringLiteral("judge the login");
    }
    return {};
}

// One event of a request through the proxy, as the transport reports it to the exchange.
struct Event {
    enum class Kind { asks, breaks } kind = Kind::asks;
    ProxyBreak how = ProxyBreak::other;
    bool throughTheProxy = true;
};
const Event asks{};
Event breaks(ProxyBreak how, bool throughTheProxy = true)
{
    return Event{Event::Kind::breaks, how, throughTheProxy};
}

} // namespace

Q_DECLARE_METATYPE(ProxyLogins)
Q_DECLARE_METATYPE(ProxyLoginLookups)
Q_DECLARE_METATYPE(QList<Event>)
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
        ProxyLogins usedUp = typed;
        usedUp.settingOffered = usedUp.systemOffered = true;

        QTest::newRow("every source") << holding({"setting", "system", "ticket"}) << typed
                                      << QStringList{"setting", "system", "ticket", "user"};
        QTest::newRow("none but the typed one") << holding({}) << typed << QStringList{"user"};
        QTest::newRow("nothing at all") << holding({}) << fresh << QStringList{};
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

    // Where the end of one request leads, from the sources left and what the transport reported
    // of the proxy: the login handed to the transport, or the ticket, the prompt, or the proxy's
    // own answer asked for.
    void eachRequestLeadsToOneStep_data()
    {
        QTest::addColumn<ProxyLoginLookups>("lookups");
        QTest::addColumn<QList<Event>>("events");
        QTest::addColumn<QString>("step");    // where the request's end leads
        QTest::addColumn<QString>("offered"); // the source offered in it, or empty
        QTest::addColumn<QString>("handed");  // the user name handed to the transport, or empty
        using B = ProxyBreak;

        QTest::newRow("the setting's login, taken") << holding({"setting"}) << QList{asks} << "none"
                                                    << "setting"
                                                    << "aus-der-einstellung";
        QTest::newRow("the setting's login, asked again")
            << holding({"setting"}) << QList{asks, asks, breaks(B::other)} << "judge the login"
            << "setting"
            << "aus-der-einstellung";
        QTest::newRow("the keychain's login, then a proxy's catch-all")
            << holding({"system"}) << QList{asks, breaks(B::unreadableAnswer)} << "judge the login"
            << "system"
            << "aus-dem-schluesselbund";
        QTest::newRow("a login, then the proxy closes")
            << holding({"setting"}) << QList{asks, breaks(B::proxyClosed)} << "judge the login"
            << "setting"
            << "aus-der-einstellung";
        QTest::newRow("a login, then a break of another kind")
            << holding({"setting"}) << QList{asks, breaks(B::other)} << "none"
            << "setting"
            << "aus-der-einstellung";
        QTest::newRow("only a ticket: sent by the session, nothing handed to the transport")
            << holding({"ticket"}) << QList{asks} << "send the ticket"
            << "ticket"
            << "";
        QTest::newRow("no source left: the user is asked") << holding({}) << QList{asks} << "ask the user"
                                                           << ""
                                                           << "";
        QTest::newRow("Negotiate alone, an answer the transport cannot read, with a ticket")
            << holding({"ticket"}) << QList{breaks(B::unreadableAnswer)} << "send the ticket"
            << "ticket"
            << "";
        QTest::newRow("Negotiate alone without a ticket: the failure follows")
            << holding({}) << QList{breaks(B::unreadableAnswer)} << "none"
            << ""
            << "";
        QTest::newRow("direct, an answer the transport cannot read: no ticket to anyone")
            << holding({"ticket"}) << QList{breaks(B::unreadableAnswer, false)} << "none"
            << ""
            << "";
    }

    void eachRequestLeadsToOneStep()
    {
        QFETCH(ProxyLoginLookups, lookups);
        QFETCH(QList<Event>, events);
        QFETCH(QString, step);
        QFETCH(QString, offered);
        QFETCH(QString, handed);
        ProxyLoginSources sources(ProxyLogins{}, lookups);
        ProxyLoginExchange exchange(sources);
        QString handedUser;
        for (const Event &event : events) {
            if (event.kind == Event::Kind::asks) {
                if (const std::optional<ProxyLogin> login = exchange.asked(proxy, location)) {
                    handedUser = login->user;
                    QCOMPARE(login->password, QStringLiteral("Grüße-7€"));
                }
            } else {
                exchange.afterABreak(event.how, event.throughTheProxy ? std::optional(proxy) : std::nullopt);
            }
        }
        QCOMPARE(stepName(exchange.next()), step);
        QCOMPARE(handedUser, handed);
        if (offered.isEmpty())
            return;
        QCOMPARE(sourceName(exchange.offer().source), offered);
        QCOMPARE(exchange.askingProxy(), proxy);
        QCOMPARE(exchange.needsTheProxysAnswer(), offered != "ticket");
    }

    // What the proxy's own answers to an offered login show: a refusal brings the next source;
    // a proxy that closes or refuses the site is a failure of its own, never a wrong password.
    void theProxysAnswerTellsARefusalFromOtherEnds_data()
    {
        QTest::addColumn<ProxyFinding>("finding");
        QTest::addColumn<QString>("failure"); // none: refused, the next source follows
        using K = ProxyFinding::Kind;
        const QString transports = QStringLiteral("Proxy-Authentifizierung erforderlich");
        QTest::newRow("refused") << ProxyFinding{K::refused} << QString();
        QTest::newRow("asks for another scheme than Basic") << ProxyFinding{K::loginNeedsBasic} << QString();
        QTest::newRow("closed") << ProxyFinding{K::closed} << downloadText::proxyClosed(proxy.name());
        QTest::newRow("the site refused")
            << ProxyFinding{K::refusedTarget, 502} << downloadText::proxyRefusedTarget(proxy.name(), 502);
        QTest::newRow("takes it now") << ProxyFinding{K::accepted} << transports;
        QTest::newRow("no answer") << ProxyFinding{K::unknown} << transports;
    }

    void theProxysAnswerTellsARefusalFromOtherEnds()
    {
        QFETCH(ProxyFinding, finding);
        QFETCH(QString, failure);
        ProxyLoginSources sources(ProxyLogins{}, holding({"setting"}));
        ProxyLoginExchange exchange(sources);
        QVERIFY(exchange.asked(proxy, location));
        exchange.asked(proxy, location); // asked again
        QCOMPARE(stepName(exchange.afterABreak(ProxyBreak::other, proxy)), QStringLiteral("judge the login"));
        const std::optional<QString> judged =
            exchange.judged(finding, QStringLiteral("Proxy-Authentifizierung erforderlich"));
        QCOMPARE(judged.value_or(QString()), failure);
        QCOMPARE(judged.has_value(), !failure.isEmpty());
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
            << QByteArray("HTTP/1.1 502 Bad Gateway\r\n\r\n") << K::refusedTarget << 502 << false;
        QTest::newRow("no HTTP at all") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << K::unknown << 0 << false;
        QTest::newRow("no status number") << QByteArray("HTTP/1.1 OK\r\n\r\n") << K::unknown << 0 << false;
    }

    void aProxysAnswerIsReadForWhatItSays()
    {
        QFETCH(QByteArray, head);
        QFETCH(ProxyFinding::Kind, kind);
        QFETCH(int, status);
        QFETCH(bool, basic);
        bool basicAsked = false;
        const ProxyFinding finding = judgeProxyAnswer(head, &basicAsked);
        QCOMPARE(finding.kind, kind);
        QCOMPARE(finding.status, status);
        QCOMPARE(basicAsked, basic);
    }
};

INSTALLHELPER_TEST_MAIN(QCoreApplication, ProxyLoginTest)
#include "tst_proxy_login.moc"
