// What the end of a download attempt leads to, row by row and without a server: what was seen,
// what failed, how far the hash of the package's bytes has come, and what the proxy asks; and
// each cause of a failure in the sentence the user reads.

#include "TestMain.h"
#include "download/attempt/AttemptCause.h"
#include "download/attempt/AttemptEnd.h"
#include "shared/Overloaded.h"

#include <QTest>

namespace {

// Checks two functions by table: decideTheEnd, which turns the facts of an ended attempt into the
// next step, and toldAs, which turns a cause into German text. Rows for the first start from
// seen(), a base set of facts, and with() alters what the row is about. Small builders wrap the
// expected steps, and the toString specialization prints a step when a comparison fails. The
// fixtures below are shared by the rows, so changing one changes many expectations.
constexpr qint64 whole = 10000;
// 32 bytes, the length of a SHA-256 digest; in a failure message it shows as "64" repeated, the
// hex of 'd'.
const QByteArray digest(32, 'd');
// The quotes belong to the validator, as in an HTTP ETag; a weak one would start with W/ before
// them.
const QByteArray validator("\"v1\"");
const QUrl requested(QStringLiteral("https://downloads.example/p.pkg"));
// Differs from `requested` on purpose of the checks: a placed package carries this URL as its
// origin while its facts carry `requested` as their location, so mixing up the two fails the rows.
const QUrl origin(QStringLiteral("https://mirror.example/p.pkg"));
const ProxyEndpoint proxy{QStringLiteral("proxy.example"), 3128};

using Verdict = ResponseVerdict::Kind;

// An attempt whose response was judged `verdict` and wrote `written` of `whole` bytes, with a
// strong validator.
EndSeen seen(std::optional<Verdict> verdict, qint64 written = whole, HashSeen hash = {})
{
    // Fields not set here keep their defaults, so a base row has no failure, no other way and no
    // proven end. The length stays 10000 even where `written` is smaller, which is what makes 4000
    // written bytes a body cut short.
    EndSeen seen;
    seen.verdict = verdict;
    seen.written = written;
    seen.hash = hash;
    seen.requested = requested;
    seen.origin = origin;
    seen.validator = validator;
    seen.length = whole;
    return seen;
}

// Takes the facts by value, so a change touches this row's copy alone and calls can be nested, as
// the proxy rows do.
EndSeen with(EndSeen seen, const std::function<void(EndSeen &)> &change)
{
    change(seen);
    return seen;
}

// The four states a row can give the hash: still running, finished with a digest, finished with a
// digest that is confirmed, and finished without one because the bytes could not be read. The last
// flag matters for a stored package: `hashed` there means its bytes no longer match, while for a
// partial `hashed` is enough to place it.
const HashSeen hashing{};
const HashSeen hashed{true, digest, false};
const HashSeen confirmed{true, digest, true};
const HashSeen unreadable{true, std::nullopt, false};

// Returns the variant and not the bare step. QTest checks the type streamed into a row against its
// column, so each expected value has to be an EndVerdict; rows without a builder wrap theirs by
// hand.
EndVerdict waitFor(Awaited awaited)
{
    return endStep::WaitForTheHash{awaited};
}

// Placed with the facts of `length` bytes and their digest.
EndVerdict place(qint64 length = whole, bool readBack = false)
{
    return endStep::Place{origin, PackageFacts{requested, validator, length, digest}, readBack};
}

// `unreachable` is part of the compared step, so a row whose attempt did not even reach its way
// must pass true here.
EndVerdict fail(AttemptCause cause, Kept kept, bool unreachable = false)
{
    return endStep::Fail{std::move(cause), kept, unreachable};
}

// The proxy row that uses this expects the very same login, source and scheme in the step, so the
// offer has to pass through the decision unchanged.
const ProxyLoginSources::Offer offer{ProxyLogin{QStringLiteral("jürgen"), QStringLiteral("Grüße")},
                                     ProxyLoginSources::Source::system, ProxyScheme::ntlm};

} // namespace

namespace QTest {
// QCOMPARE picks this specialization up by type to print both sides of a mismatch. It must
// therefore stand before the comparison that uses it.
template <> char *toString(const EndVerdict &verdict)
{
    // One lambda for each kind of step and no catch-all: a new kind added to the variant stops
    // this from compiling until it has a description.
    const QString told = std::visit(
        Overloaded{
            [](const endStep::SendTheOffer &step) {
                return QStringLiteral("send the offer of %1 as %2")
                    .arg(step.offer.login.user)
                    .arg(int(step.offer.scheme));
            },
            [](const endStep::AskTheUser &step) {
                return QStringLiteral("ask the user for %1").arg(step.proxy.name());
            },
            [](const endStep::Fail &step) {
                return QStringLiteral("fail \"%1\", kept %2, unreachable %3")
                    .arg(toldAs(step.cause))
                    .arg(int(step.kept))
                    .arg(step.unreachable);
            },
            [](const endStep::WaitForTheHash &step) { return QStringLiteral("wait for %1").arg(int(step.awaited)); },
            [](const endStep::Place &step) {
                // A package without facts prints "none" in their place. The default place() prints
                // the mirror URL, then the requested URL, the quoted validator, 10000 and the
                // digest in hex.
                return QStringLiteral("place from %1, facts %2, read back %3")
                    .arg(step.origin.toString(), step.facts ? QStringLiteral("%1 %2 %3 %4")
                                                                  .arg(step.facts->location.toString(),
                                                                       QString::fromLatin1(step.facts->validator))
                                                                  .arg(step.facts->length)
                                                                  .arg(QString::fromLatin1(step.facts->sha256.toHex()))
                                                            : QStringLiteral("none"))
                    .arg(step.readBack);
            },
            [](const endStep::TakeStored &) { return QStringLiteral("take the stored package"); },
            [](const endStep::AskOverHttp1 &) { return QStringLiteral("ask again over HTTP/1.1"); },
            [](const endStep::AskPlainly &) { return QStringLiteral("ask plainly"); },
            [](const endStep::TryTheNextWay &) { return QStringLiteral("try the next way"); },
            [](const endStep::FollowTheRedirect &step) { return QStringLiteral("go to %1").arg(step.to.toString()); },
        },
        verdict);
    // QTest frees the text with delete[], so it needs a copy made by qstrdup and not a pointer
    // into the temporary byte array.
    return qstrdup(told.toUtf8().constData());
}
} // namespace QTest

// Lets these types serve as column types in QTest's tables; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(EndSeen)
Q_DECLARE_METATYPE(EndVerdict)
Q_DECLARE_METATYPE(AttemptCause)

class AttemptEndTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds this by its name, the test's plus `_data`, and runs the test once for each row
    // added here.
    void eachEndLeadsToOneStep_data()
    {
        QTest::addColumn<EndSeen>("seen");
        QTest::addColumn<EndVerdict>("expected");
        const attemptCause::PartialChanged changed;
        const attemptCause::CutShort cutShort{4000, whole};
        TransferEnd closed;
        closed.code = 56; // the connection ended in the body
        // Lacks the unreachable flag that `unreached` sets further down. That difference decides
        // whether another way is tried.
        const AttemptFailure broke{attemptCause::TransferBroke{BreakSeen{closed, requested.host()}},
                                   Kept::whatCanContinue};

        const ProxyCause noWay{ProxyCause::Kind::refusedTarget, proxy.name(), 403, {}, {}};
        // The proxy's login comes first: a request it ended has nothing else to say.
        const auto proxyTurned = [](ProxyTurn turn) {
            // No verdict, since the proxy ended the request before a response could be judged.
            // `via` names the proxy that the user is asked about.
            return with(seen(std::nullopt), [turn](EndSeen &s) { s.proxy = turn, s.via = proxy; });
        };
        QTest::newRow("the proxy asks, no source is left")
            << proxyTurned(ProxyTurn{ProxyTurn::Kind::askTheUser, std::nullopt, {}})
            << EndVerdict(endStep::AskTheUser{proxy});
        // Sets a failure beside the proxy's turn, and the offer is still what is expected: the
        // turn outranks the failure.
        QTest::newRow("the proxy refused a login, the next source's goes")
            << with(proxyTurned(ProxyTurn{ProxyTurn::Kind::offer, offer, {}}), [&](EndSeen &s) { s.failure = broke; })
            << EndVerdict(endStep::SendTheOffer{offer});
        QTest::newRow("the proxy's answer ends the run")
            << proxyTurned(ProxyTurn{ProxyTurn::Kind::fail, std::nullopt, noWay})
            << fail(attemptCause::ProxyRefused{noWay}, Kept::whatCanContinue);
        // 4000 of 10000 bytes would also count as cut short, but the recorded failure is expected
        // as the cause, so it is looked at before the lengths.
        QTest::newRow("a failure, with what it keeps")
            << with(seen(Verdict::fromStart, 4000), [&](EndSeen &s) { s.failure = broke; })
            << fail(broke.cause, Kept::whatCanContinue);
        // seen() leaves `written` at 10000 here, and still nothing is placed or kept: without a
        // verdict, the count of bytes does not matter.
        QTest::newRow("no response and no failure")
            << seen(std::nullopt) << fail(attemptCause::UnexpectedResponse{}, Kept::nothing);

        // A way that could not be reached gives way to the next the system names, if any.
        TransferEnd refusedConnection;
        refusedConnection.code = 7; // the proxy could not be connected to
        // The final true marks the way as not reached. The next three rows take this flag and
        // `anotherWay` apart: both together move on to the next way, and either one alone ends in
        // a failure.
        const AttemptFailure unreached{
            attemptCause::TransferBroke{BreakSeen{refusedConnection, requested.host(), QStringLiteral("a:1")}},
            Kept::whatCanContinue, true};
        QTest::newRow("a way not reached, another named")
            << with(seen(std::nullopt), [&](EndSeen &s) { s.failure = unreached, s.anotherWay = true; })
            << EndVerdict(endStep::TryTheNextWay{});
        QTest::newRow("the last way not reached")
            << with(seen(std::nullopt), [&](EndSeen &s) { s.failure = unreached; })
            << fail(unreached.cause, Kept::whatCanContinue, true);
        QTest::newRow("a way reached that failed, another named")
            << with(seen(Verdict::fromStart, 4000), [&](EndSeen &s) { s.failure = broke, s.anotherWay = true; })
            << fail(broke.cause, Kept::whatCanContinue);
        // A proxy that asks for a login has been reached, so the user is asked even though another
        // way is left.
        QTest::newRow("the proxy asks, another way named")
            << with(proxyTurned(ProxyTurn{ProxyTurn::Kind::askTheUser, std::nullopt, {}}),
                    [](EndSeen &s) { s.anotherWay = true; })
            << EndVerdict(endStep::AskTheUser{proxy});

        // A body written into the partial: placed only whole and with the digest of its bytes.
        QTest::newRow("a body from its start, whole") << seen(Verdict::fromStart, whole, hashed) << place();
        QTest::newRow("a body from its start, whole, still read back")
            << seen(Verdict::fromStart, whole, hashing) << waitFor(Awaited::body);
        // All 10000 bytes were written, yet the finished hash has no digest. The partial can't be
        // relied on to continue from, hence Kept::nothing.
        QTest::newRow("a body from its start, the partial emptied while it was hashed")
            << seen(Verdict::fromStart, whole, unreadable) << fail(changed, Kept::nothing);
        // A length of -1 stands for none announced. With the end proven, the facts take their
        // length from what was written, so 4000 is expected and not -1 or 10000.
        QTest::newRow("a body without a length, its end proven: the facts of what came")
            << with(seen(Verdict::fromStart, 4000, hashed), [](EndSeen &s) { s.length = -1, s.endProven = true; })
            << place(4000);
        // Without a validator there is nothing to ask the server about later, so the facts are
        // left out as a whole; the package is placed all the same.
        QTest::newRow("a body without a strong validator: placed without facts")
            << with(seen(Verdict::fromStart, whole, hashed), [](EndSeen &s) { s.validator.reset(); })
            << EndVerdict(endStep::Place{origin, std::nullopt, false});
        // The same as the row with a proven end but for `endProven`, which stays false. The -1
        // goes on into the cause, where it selects the sentence that names no total.
        QTest::newRow("a body without a length, its end not proven")
            << with(seen(Verdict::fromStart, 4000, hashed), [](EndSeen &s) { s.length = -1; })
            << fail(attemptCause::CutShort{4000, -1}, Kept::whatCanContinue);
        // No failure is set and the hash is finished, so the comparison of 4000 with 10000 is all
        // that can reveal the short body.
        QTest::newRow("a body cut short, whatever the transport says")
            << seen(Verdict::fromStart, 4000, hashed) << fail(cutShort, Kept::whatCanContinue);
        // The hash is still running, but the answer is a failure and not a wait: a short body is
        // settled without its digest.
        QTest::newRow("a continued body cut short")
            << seen(Verdict::continued, 4000, hashing) << fail(cutShort, Kept::whatCanContinue);
        QTest::newRow("a continued body, its kept bytes still read back")
            << seen(Verdict::continued, whole, hashing) << waitFor(Awaited::body);
        QTest::newRow("a continued body, hashed") << seen(Verdict::continued, whole, hashed) << place();
        QTest::newRow("a continued body, the partial emptied while it was hashed")
            << seen(Verdict::continued, whole, unreadable) << fail(changed, Kept::nothing);

        // A redirection: followed to HTTPS only, and only so often.
        const QUrl elsewhere(QStringLiteral("https://cdn.example/p.pkg"));
        // Starts with no bytes written and no validator, so what the row passes in, the target and
        // whether one more hop is allowed, decides the step.
        const auto redirected = [&](QUrl to, bool allowed) {
            return with(seen(Verdict::redirected, 0), [to, allowed](EndSeen &s) {
                s.redirectTo = to, s.redirectAllowed = allowed, s.validator.reset();
            });
        };
        QTest::newRow("a redirection") << redirected(elsewhere, true)
                                       << EndVerdict(endStep::FollowTheRedirect{elsewhere});
        // The hop is allowed here, so the plain scheme alone must cause the refusal. The next row
        // turns this round, with an HTTPS target and no hop left.
        QTest::newRow("a redirection to plain HTTP")
            << redirected(QUrl(QStringLiteral("http://cdn.example/p.pkg")), true)
            << fail(attemptCause::InsecureRedirect{}, Kept::whatCanContinue);
        QTest::newRow("one redirection too many")
            << redirected(elsewhere, false) << fail(attemptCause::TooManyRedirects{}, Kept::whatCanContinue);

        // The stored package: taken only when its bytes are still those its facts describe.
        QTest::newRow("the stored package current, still read back")
            << seen(Verdict::storedIsCurrent, 0, hashing) << waitFor(Awaited::storedPackage);
        QTest::newRow("the stored package current and confirmed")
            << seen(Verdict::storedIsCurrent, 0, confirmed) << EndVerdict(endStep::TakeStored{});
        // A digest was computed but not confirmed. That is no failure: the package is asked for
        // again without the condition, as it is when the stored file can't be read.
        QTest::newRow("the stored package changed on disk")
            << seen(Verdict::storedIsCurrent, 0, hashed) << EndVerdict(endStep::AskPlainly{});
        QTest::newRow("the stored package unreadable")
            << seen(Verdict::storedIsCurrent, 0, unreadable) << EndVerdict(endStep::AskPlainly{});
        // The hash is at its default, still running, and no wait is expected: this verdict does
        // not depend on the stored bytes.
        QTest::newRow("a 304 that vouches for nothing")
            << seen(Verdict::askPlainly, 0) << EndVerdict(endStep::AskPlainly{});

        // A partial an earlier run left whole: placed once read back, without fetching it again.
        const auto wholePartial = [](HashSeen hash) {
            // The verdict is the one for a stored package; `candidateIsPartial` alone tells that
            // the current bytes lie in the partial and have yet to be placed.
            return with(seen(Verdict::storedIsCurrent, 0, hash), [](EndSeen &s) { s.candidateIsPartial = true; });
        };
        QTest::newRow("a whole partial current, still read back")
            << wholePartial(hashing) << waitFor(Awaited::wholePartial);
        // `written` is 0 in this attempt, so the 10000 in the facts has to come from the length.
        // The true marks bytes read back from disk and not received now.
        QTest::newRow("a whole partial current, hashed") << wholePartial(hashed) << place(whole, true);
        // Unlike an unreadable stored package, which leads to a plain request, an unreadable
        // partial fails the attempt and is not kept.
        QTest::newRow("a whole partial emptied while it was hashed")
            << wholePartial(unreadable) << fail(changed, Kept::nothing);
    }

    void eachEndLeadsToOneStep()
    {
        // The names given to QFETCH must match the column names above, and the types too; a
        // mismatch shows up when the test runs, not when it compiles.
        QFETCH(EndSeen, seen);
        QFETCH(EndVerdict, expected);
        QCOMPARE(decideTheEnd(seen), expected);
    }

    // Every cause an attempt fails for, in the words the user reads after the run's prefix.
    void eachCauseIsToldInItsSentence_data()
    {
        QTest::addColumn<AttemptCause>("cause");
        QTest::addColumn<QString>("told");
        using namespace attemptCause;
        const QString name = proxy.name();
        // Status, host and characters default to empty, and a row fills in just what its sentence
        // mentions. A status of 0 does not appear in the expected text.
        const auto proxyCause = [&](ProxyCause::Kind kind, int status = 0, const QString &host = {},
                                    const QString &characters = {}) {
            return AttemptCause(ProxyRefused{ProxyCause{kind, name, status, host, characters}});
        };
        TransferEnd cut;
        cut.code = 18; // the body ended before its length
        // The column is a QString, and QTest converts the plain literals streamed into it from
        // UTF-8, so this source must stay UTF-8 for the umlauts and quotation marks to match.
        QTest::newRow("an unexpected answer") << AttemptCause(UnexpectedResponse{}) << "Server antwortete unerwartet.";
        QTest::newRow("a web page")
            << AttemptCause(NotAPackage{true})
            << "Der Server hat kein Installationspaket gesendet, sondern eine Webseite. Vielleicht verlangt das "
               "Netzwerk zuerst eine Anmeldung (etwa im WLAN eines Hotels oder Büros), oder der Server wird gerade "
               "gewartet. Bitte öffnen Sie eine Webseite im Browser, melden Sie sich falls nötig an und versuchen "
               "Sie es erneut.";
        QTest::newRow("no package") << AttemptCause(NotAPackage{
            false}) << "Der Server hat kein Installationspaket gesendet. Bitte versuchen Sie es später erneut.";
        QTest::newRow("an encoding not asked for")
            << AttemptCause(EncodedBody{})
            << "Der Server hat kein Installationspaket gesendet, sondern eine komprimierte Fassung, die nicht "
               "angefordert war. Bitte versuchen Sie es später erneut.";
        // Sizes are told in decimal megabytes with a comma, 150'000'000 as 150,0 MB. The 70,0 MB
        // to be freed is the last number passed in, and not the 60 that 100 missing less 40 free
        // would give.
        QTest::newRow("too little room")
            << AttemptCause(
                   TooLittleRoom{QStringLiteral("/home/u/Downloads"), 150'000'000, 100'000'000, 40'000'000, 70'000'000})
            << "Im Ordner „/home/u/Downloads“ ist nicht genug Platz für das Paket: Es ist 150,0 MB groß, davon fehlen "
               "noch 100,0 MB, frei sind nur 40,0 MB. Bitte schaffen Sie dort mindestens 70,0 MB Platz und versuchen "
               "Sie es erneut.";
        QTest::newRow("more than announced")
            << AttemptCause(MoreThanAnnounced{1004})
            << "Der Server hat mehr Daten gesendet als angekündigt (mehr als 1004 Bytes). Die Datei wurde nicht "
               "übernommen; bitte versuchen Sie es erneut.";
        QTest::newRow("cut short")
            << AttemptCause(CutShort{4000, whole})
            << "Die Verbindung wurde beendet, bevor die Datei vollständig übertragen war (4000 von 10000 Bytes).";
        // -1 for the announced length changes the wording: the row above names 4000 of 10000
        // bytes, this one just the 4000 received.
        QTest::newRow("an end not proven")
            << AttemptCause(CutShort{4000, -1})
            << "Die Verbindung wurde beendet, ohne dass feststeht, dass die Datei vollständig übertragen war (4000 "
               "Bytes erhalten).";
        QTest::newRow("the partial changed")
            << AttemptCause(PartialChanged{}) << "Die Teildatei wurde während des Downloads verändert.";
        QTest::newRow("an insecure redirection") << AttemptCause(InsecureRedirect{}) << "Unsichere Weiterleitung";
        QTest::newRow("too many redirections") << AttemptCause(TooManyRedirects{}) << "Zu viele Weiterleitungen";
        // The transport's own report of a short body must read like CutShort, with the counts
        // taken from the break: 4 of 2000.
        QTest::newRow("a break, told by the transport")
            << AttemptCause(TransferBroke{BreakSeen{cut, requested.host(), std::nullopt, false, {}, 4, 2000, false}})
            << "Die Verbindung wurde beendet, bevor die Datei vollständig übertragen war (4 von 2000 Bytes).";
        // A failure of the files brings its finished sentence along, and it must come out
        // unchanged.
        QTest::newRow("the files, in their own words")
            << AttemptCause(FilesFailed{QStringLiteral("Der Datenträger ist voll.")}) << "Der Datenträger ist voll.";
        QTest::newRow("the proxy refused the server")
            << proxyCause(ProxyCause::Kind::refusedTarget, 403)
            << "Der Proxy-Server „proxy.example:3128“ lässt die Verbindung zum Download-Server nicht zu (HTTP-Status "
               "403). Bitte fragen Sie Ihre IT-Abteilung, ob der Download-Server freigegeben werden kann.";
        QTest::newRow("the proxy cannot reach the server")
            << proxyCause(ProxyCause::Kind::cannotReachServer, 502)
            << "Der Proxy-Server „proxy.example:3128“ erreicht den Download-Server nicht (HTTP-Status 502). Bitte "
               "versuchen Sie es später erneut, oder fragen Sie Ihre IT-Abteilung.";
        QTest::newRow("the proxy cannot find the server")
            << proxyCause(ProxyCause::Kind::cannotFindServer, 0, QStringLiteral("downloads.example"))
            << "Der Proxy-Server „proxy.example:3128“ findet den Download-Server „downloads.example“ nicht. Bitte "
               "versuchen Sie es später erneut, oder fragen Sie Ihre IT-Abteilung.";
        QTest::newRow("the proxy closed")
            << proxyCause(ProxyCause::Kind::closed)
            << "Der Proxy-Server „proxy.example:3128“ hat die Verbindung vorzeitig beendet. Bitte versuchen Sie es "
               "später erneut, oder fragen Sie Ihre IT-Abteilung.";
        QTest::newRow("the proxy names no login")
            << proxyCause(ProxyCause::Kind::offersNoLogin)
            << "Der Proxy-Server „proxy.example:3128“ verlangt eine Anmeldung, nennt aber kein Verfahren dafür. Bitte "
               "fragen Sie Ihre IT-Abteilung.";
        // The characters that can't be carried are quoted in the sentence, so the user sees which
        // ones are meant.
        QTest::newRow("NTLM cannot carry the login")
            << proxyCause(ProxyCause::Kind::loginCannotCarry, 0, {}, QStringLiteral("€"))
            << "Der Proxy-Server „proxy.example:3128“ nimmt Anmeldungen nur über NTLM an, und damit lassen sich die "
               "Zeichen „€“ im Benutzernamen oder Passwort nicht übertragen. Die Anmeldung wurde deshalb nicht "
               "gesendet. Bitte fragen Sie Ihre IT-Abteilung.";
        // This row and the next differ in whether a valid ticket exists: without one the user is
        // told to log in to the company network, with one refused to ask the IT department.
        QTest::newRow("no ticket")
            << proxyCause(ProxyCause::Kind::needsTicket)
            << "Der Proxy-Server „proxy.example:3128“ verlangt eine Kerberos-Anmeldung, und für ihn liegt kein "
               "gültiges "
               "Ticket vor. Bitte melden Sie sich am Firmennetz an (etwa mit dem Ticket-Viewer) und versuchen Sie es "
               "erneut.";
        QTest::newRow("the ticket refused")
            << proxyCause(ProxyCause::Kind::refusedTicket)
            << "Der Proxy-Server „proxy.example:3128“ hat Ihre Kerberos-Anmeldung abgelehnt, obwohl ein gültiges "
               "Ticket vorliegt. Vermutlich ist Ihr Benutzerkonto für ihn nicht freigegeben. Bitte fragen Sie Ihre "
               "IT-Abteilung.";
    }

    void eachCauseIsToldInItsSentence()
    {
        QFETCH(AttemptCause, cause);
        // QTEST fetches the "told" column itself and compares it with the first argument, so no
        // QFETCH is needed for it.
        QTEST(toldAs(cause), "told");
    }
};

// A QCoreApplication is enough, as these tests show no widgets. The include after it brings in the
// meta-object code for the Q_OBJECT class defined in this source, and so has to follow that class.
INSTALLHELPER_TEST_MAIN(QCoreApplication, AttemptEndTest)
#include "tst_attempt_end.moc"
