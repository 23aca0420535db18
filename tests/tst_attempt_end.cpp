// What the end of a download attempt leads to, row by row and without a server: what was seen,
// what failed, how far the hash of the package's bytes has come, and what the proxy asks.

#include "TestMain.h"
#include "download/attempt/AttemptEnd.h"
#include "download/texts/DownloadTexts.h"

#include <QTest>

namespace {

constexpr qint64 whole = 10000;
const QByteArray digest(32, 'd');

using Verdict = ResponseVerdict::Kind;
using Kind = EndVerdict::Kind;

// An attempt whose response was judged `verdict` and wrote `written` of `whole` bytes.
EndSeen seen(std::optional<Verdict> verdict, qint64 written = whole, HashSeen hash = {})
{
    return EndSeen{std::nullopt, std::nullopt, verdict, false, written, whole, false, hash};
}

EndSeen with(EndSeen seen, const std::function<void(EndSeen &)> &change)
{
    change(seen);
    return seen;
}

const HashSeen hashing{};
const HashSeen hashed{true, digest, false};
const HashSeen confirmed{true, digest, true};
const HashSeen unreadable{true, std::nullopt, false};

EndVerdict verdict(Kind kind)
{
    return EndVerdict{.kind = kind};
}

EndVerdict waitFor(Awaited awaited)
{
    return EndVerdict{.kind = Kind::waitForTheHash, .awaited = awaited};
}

EndVerdict place()
{
    return EndVerdict{.kind = Kind::place, .digest = digest};
}

EndVerdict fail(const QString &reason, Kept kept)
{
    return EndVerdict{.kind = Kind::fail, .reason = reason, .kept = kept};
}

EndVerdict follow(ProxyStep step)
{
    return EndVerdict{.kind = Kind::followTheProxy, .proxy = step};
}

} // namespace

namespace QTest {
template <> char *toString(const EndVerdict &verdict)
{
    return qstrdup(QStringLiteral("kind %1, proxy %2, awaited %3, kept %4, digest %5, reason \"%6\", unreachable %7")
                       .arg(int(verdict.kind))
                       .arg(int(verdict.proxy))
                       .arg(int(verdict.awaited))
                       .arg(int(verdict.kept))
                       .arg(QString::fromLatin1(verdict.digest.toHex()))
                       .arg(verdict.reason)
                       .arg(verdict.unreachable)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

Q_DECLARE_METATYPE(EndSeen)
Q_DECLARE_METATYPE(EndVerdict)

class AttemptEndTest : public QObject {
    Q_OBJECT

private slots:
    void eachEndLeadsToOneStep_data()
    {
        QTest::addColumn<EndSeen>("seen");
        QTest::addColumn<EndVerdict>("expected");
        const QString changed = downloadText::partialChanged();
        const QString cutShort = downloadText::cutShort(4000, whole);
        const AttemptFailure broke{QStringLiteral("Verbindung beendet"), Kept::whatCanContinue};

        // The proxy's login comes first: a request it ended has nothing else to say.
        QTest::newRow("the proxy asks, no source is left")
            << with(seen(std::nullopt), [](EndSeen &s) { s.proxy = ProxyStep::askTheUser; })
            << follow(ProxyStep::askTheUser);
        QTest::newRow("the proxy refused a login, the next source's goes")
            << with(seen(std::nullopt), [&](EndSeen &s) { s.proxy = ProxyStep::sendTheOffer, s.failure = broke; })
            << follow(ProxyStep::sendTheOffer);
        QTest::newRow("a failure, with what it keeps")
            << with(seen(Verdict::fromStart, 4000), [&](EndSeen &s) { s.failure = broke; })
            << fail(broke.reason, Kept::whatCanContinue);
        QTest::newRow("no response and no failure")
            << seen(std::nullopt) << fail(downloadText::unexpectedResponse(), Kept::nothing);

        // A way that could not be reached gives way to the next the system names, if any.
        const AttemptFailure unreached{downloadText::proxyUnreachable(QStringLiteral("a:1")), Kept::whatCanContinue,
                                       true};
        QTest::newRow("a way not reached, another named")
            << with(seen(std::nullopt), [&](EndSeen &s) { s.failure = unreached, s.anotherWay = true; })
            << verdict(Kind::tryTheNextWay);
        QTest::newRow("the last way not reached")
            << with(seen(std::nullopt), [&](EndSeen &s) { s.failure = unreached; })
            << EndVerdict{
                   .kind = Kind::fail, .reason = unreached.reason, .kept = Kept::whatCanContinue, .unreachable = true};
        QTest::newRow("a way reached that failed, another named")
            << with(seen(Verdict::fromStart, 4000), [&](EndSeen &s) { s.failure = broke, s.anotherWay = true; })
            << fail(broke.reason, Kept::whatCanContinue);
        QTest::newRow("the proxy asks, another way named")
            << with(seen(std::nullopt), [](EndSeen &s) { s.proxy = ProxyStep::askTheUser, s.anotherWay = true; })
            << follow(ProxyStep::askTheUser);

        // A body written into the partial: placed only whole and with the digest of its bytes.
        QTest::newRow("a body from its start, whole") << seen(Verdict::fromStart, whole, hashed) << place();
        QTest::newRow("a body from its start, whole, still read back")
            << seen(Verdict::fromStart, whole, hashing) << waitFor(Awaited::body);
        QTest::newRow("a body from its start, the partial emptied while it was hashed")
            << seen(Verdict::fromStart, whole, unreadable) << fail(changed, Kept::nothing);
        QTest::newRow("a body without a length, its end proven")
            << with(seen(Verdict::fromStart, 4000, hashed), [](EndSeen &s) { s.expected = -1, s.endProven = true; })
            << place();
        QTest::newRow("a body without a length, its end not proven")
            << with(seen(Verdict::fromStart, 4000, hashed), [](EndSeen &s) { s.expected = -1; })
            << fail(downloadText::cutShort(4000, -1), Kept::whatCanContinue);
        QTest::newRow("a body cut short, whatever the transport says")
            << seen(Verdict::fromStart, 4000, hashed) << fail(cutShort, Kept::whatCanContinue);
        QTest::newRow("a continued body cut short")
            << seen(Verdict::continued, 4000, hashing) << fail(cutShort, Kept::whatCanContinue);
        QTest::newRow("a continued body, its kept bytes still read back")
            << seen(Verdict::continued, whole, hashing) << waitFor(Awaited::body);
        QTest::newRow("a continued body, hashed") << seen(Verdict::continued, whole, hashed) << place();
        QTest::newRow("a continued body, the partial emptied while it was hashed")
            << seen(Verdict::continued, whole, unreadable) << fail(changed, Kept::nothing);

        // The stored package: taken only when its bytes are still those its facts describe.
        QTest::newRow("the stored package current, still read back")
            << seen(Verdict::storedIsCurrent, 0, hashing) << waitFor(Awaited::storedPackage);
        QTest::newRow("the stored package current and confirmed")
            << seen(Verdict::storedIsCurrent, 0, confirmed) << verdict(Kind::takeStored);
        QTest::newRow("the stored package changed on disk")
            << seen(Verdict::storedIsCurrent, 0, hashed) << verdict(Kind::askPlainly);
        QTest::newRow("the stored package unreadable")
            << seen(Verdict::storedIsCurrent, 0, unreadable) << verdict(Kind::askPlainly);
        QTest::newRow("a 304 that vouches for nothing") << seen(Verdict::askPlainly, 0) << verdict(Kind::askPlainly);

        // A partial an earlier run left whole: placed once read back, without fetching it again.
        const auto wholePartial = [](HashSeen hash) {
            return with(seen(Verdict::storedIsCurrent, 0, hash), [](EndSeen &s) { s.candidateIsPartial = true; });
        };
        QTest::newRow("a whole partial current, still read back")
            << wholePartial(hashing) << waitFor(Awaited::wholePartial);
        QTest::newRow("a whole partial current, hashed") << wholePartial(hashed) << place();
        QTest::newRow("a whole partial emptied while it was hashed")
            << wholePartial(unreadable) << fail(changed, Kept::nothing);
    }

    void eachEndLeadsToOneStep()
    {
        QFETCH(EndSeen, seen);
        QFETCH(EndVerdict, expected);
        QCOMPARE(decideTheEnd(seen), expected);
    }
};

INSTALLHELPER_TEST_MAIN(QCoreApplication, AttemptEndTest)
#include "tst_attempt_end.moc"
