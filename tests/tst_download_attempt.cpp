// One download attempt as a transition, event by event and without a server: the head, each
// piece of the body, a step the session could not carry out and the transfer's end go in; the
// step the session is to take comes out, and at the end what the attempt decides.

#include "TestMain.h"
#include "download/attempt/DownloadAttempt.h"
#include "download/files/FreeSpace.h"
#include "shared/Overloaded.h"

#include <curl/curl.h>

#include <QTest>

namespace {

const QUrl location(QStringLiteral("https://downloads.example/p.pkg"));
// Each answer claims to come from here although the attempt asked for location. The facts expected
// below name location, so a step that recorded the answering address instead would fail the rows.
const QUrl mirror(QStringLiteral("https://mirror.example/p.pkg"));
// The quotes belong to the value: answer() sends it as the etag, and the expected facts repeat it
// byte for byte.
const QByteArray validator("\"v1\"");
// With nullopt as the free space, no row that uses this room expects a limit by room; the row with
// `little` sets one.
const Room room{QStringLiteral("/home/u/Downloads"), std::nullopt};
// Bytes that begin as a package does, and pieces of a body.
const QByteArray magic("xar!");
// Two bytes are fewer than the four of magic, so they cannot settle whether a package begins;
// together with rest they make eight.
const QByteArray first("xa");
const QByteArray rest("r!0123");
// Constants of one source file are initialized in the order they are written, so this must stay
// below first and rest.
const QByteArray firstAndRest = first + rest;
const QByteArray piece(1000, 'p');
const QByteArray page("<html>");

// The head of an answer from the mirror, with the validator and, unless -1, a length.
TransferHead answer(int status, qint64 length, QHash<QByteArray, QByteArray> more = {})
{
    // `more` is moved from here, so everything after this line has to look at head.headers
    // instead.
    TransferHead head{status, std::move(more), mirror, false, {}};
    // insert replaces an existing value, so an etag passed in `more` would be lost.
    head.headers.insert("etag", validator);
    // Zero is a length too and gives "content-length: 0"; a negative number leaves the header out.
    if (length >= 0)
        head.headers.insert("content-length", QByteArray::number(length));
    // The list of locations is kept in step with the header. The lookup is by exact bytes, so rows
    // must write the name in lower case.
    if (head.headers.contains("location"))
        head.locations.append(head.headers.value("location"));
    return head;
}

using Event = std::function<TakeStep(DownloadAttempt &)>;

Event head(TransferHead seen, Room roomThen = room)
{
    // Head and room are copied into the event, because it runs after the _data function that built
    // it has returned.
    return [seen, roomThen](DownloadAttempt &attempt) { return attempt.head(seen, roomThen); };
}

Event bytes(const QByteArray &bytes)
{
    // This holds a reference, not a copy, so the argument must outlive the event. The rows pass
    // constants from the top of the file; a temporary would be gone by the time the event runs.
    return [&bytes](DownloadAttempt &attempt) { return attempt.piece(bytes); };
}

Event failed(const QString &told)
{
    return [told](DownloadAttempt &attempt) { return attempt.failed(told); };
}

// The transfer's end; `head` is a response's whose body never came.
Event ended(int code, std::optional<TransferHead> head = std::nullopt, bool proven = false)
{
    // The end is built when the event runs, with the host of location. A row that expects this end
    // inside its decision has to build an equal one, as the row about a break does with `cut`.
    return [code, head, proven](DownloadAttempt &attempt) {
        TransferEnd end;
        end.code = code;
        end.host = location.host();
        end.head = head;
        end.bodyEndProven = proven;
        return attempt.end(end, room);
    };
}

// The steps a judgement leads to.
takeStep::Judge judged(bool dropsKept, Opens opens, std::optional<PackageFacts> facts,
                       std::optional<takeStep::Write> write, bool more)
{
    return takeStep::Judge{dropsKept, opens, std::move(facts), write, more};
}
// Expected after the head of a 200 and again after a piece too short to judge: the kept bytes give
// way to the new body, nothing is opened or written yet, and the transfer goes on.
const takeStep::Judge readOn = judged(true, Opens::nothing, std::nullopt, std::nullopt, true);
// A refusal by itself drops no kept bytes and opens nothing; its last value, false, ends the
// reading.
const takeStep::Judge refused = judged(false, Opens::nothing, std::nullopt, std::nullopt, false);

// `length` is what the partial holds once these bytes are in it, and `expected` the whole length,
// or -1 if unknown. After 8 bytes, a piece of 1000 gives 1008 of 2000.
takeStep::Write write(QByteArrayView bytes, qint64 length, qint64 expected)
{
    return takeStep::Write{bytes, length, expected};
}

EndVerdict fail(AttemptCause cause, Kept kept)
{
    return endStep::Fail{std::move(cause), kept, false};
}

const AskedFor plain{};
// 600 of 2000 bytes are kept under the same validator that answer() sends, so a fitting 206
// carries bytes 600 to 1999, which is 1400 bytes.
const AskedFor continuing{Continuation{600, PackageFacts{location, validator, 2000, {}}}, std::nullopt};
// Handed to each attempt and expected back in the BreakSeen of a broken transfer, so both must use
// this one value.
const std::chrono::milliseconds silence = std::chrono::seconds(60);

// A named type is needed for the test column: Q_DECLARE_METATYPE is a macro and would split its
// argument at the comma in std::pair<Event, TakeStep>.
struct Steps {
    QList<std::pair<Event, TakeStep>> steps;
};

// No login from anywhere: a proxy that asks leads to the user.
ProxyLoginSources noLogins()
{
    return ProxyLoginSources{ProxyLogins{},
                             ProxyLoginLookups{[](const ProxyEndpoint &) { return std::optional<ProxyLogin>(); },
                                               [](const ProxyEndpoint &) { return false; }}};
}

} // namespace

namespace QTest {
// Qt Test finds this specialization when a QCOMPARE of two steps fails; the row test also calls it
// for its own message.
template <> char *toString(const TakeStep &step)
{
    // Named because it serves twice: as the visitor for a plain write and for the write inside a
    // judgement.
    const auto wrote = [](const takeStep::Write &write) {
        return QStringLiteral("write %1 bytes, then %2 of %3")
            .arg(write.bytes.size())
            .arg(write.length)
            .arg(write.expected);
    };
    // There is no catch-all here, so a new kind of step does not compile until it is given its
    // words.
    const QString told =
        std::visit(Overloaded{
                       [](const takeStep::Nothing &) { return QStringLiteral("nothing"); },
                       [](const takeStep::Stop &) { return QStringLiteral("stop"); },
                       [](const takeStep::Ended &ended) { return QStringLiteral("ended at %1").arg(ended.length); },
                       wrote,
                       [&](const takeStep::Judge &judge) {
                           // Facts are shown by their length alone, -1 standing for none.
                           return QStringLiteral("judged: drops kept %1, opens %2, facts %3, %4, more %5")
                               .arg(judge.dropsKept)
                               .arg(int(judge.opens))
                               .arg(judge.facts ? judge.facts->length : -1)
                               .arg(judge.write ? wrote(*judge.write) : QStringLiteral("no write"))
                               .arg(judge.more);
                       },
                   },
                   step);
    // The UTF-8 bytes are a temporary that ends with this statement, so a copy is returned;
    // qstrdup allocates it with new[], which is how Qt Test frees it.
    return qstrdup(told.toUtf8().constData());
}

template <> char *toString(const EndVerdict &verdict)
{
    // Only a failure is spelled out; every other verdict reads "another step". The comparison
    // itself still tells them apart.
    const QString told = std::visit(
        Overloaded{[](const endStep::Fail &step) {
                       return QStringLiteral("fail \"%1\", kept %2").arg(toldAs(step.cause)).arg(int(step.kept));
                   },
                   [](const auto &) { return QStringLiteral("another step"); }},
        verdict);
    return qstrdup(told.toUtf8().constData());
}
} // namespace QTest

Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(AskedFor)
Q_DECLARE_METATYPE(EndVerdict)

class DownloadAttemptTest : public QObject {
    Q_OBJECT

private slots:
    // What comes after the steps: the attempt's decision as its end would be now, with the hash
    // not yet read.
    void eachEventLeadsToOneStep_data()
    {
        QTest::addColumn<AskedFor>("asked");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<EndVerdict>("decided");

        const PackageFacts facts{location, validator, 2000, {}};
        const auto fromStart = [](std::optional<PackageFacts> facts, std::optional<takeStep::Write> first) {
            return judged(true, Opens::fromStart, std::move(facts), first, true);
        };

        // The two bytes of `first` are held back and then written together with the next six as
        // one write of 8. Another 1000 make 1008 of 2000, which is where the decision finds the
        // body cut short.
        QTest::newRow("a package: its first bytes decide, then each piece is written")
            << plain
            << Steps{{{head(answer(200, 2000)), readOn},
                      {bytes(first), readOn},
                      {bytes(rest), fromStart(facts, write(firstAndRest, 8, 2000))},
                      {bytes(piece), write(piece, 1008, 2000)}}}
            << fail(attemptCause::CutShort{1008, 2000}, Kept::whatCanContinue);
        // The validator alone is not enough for facts: without a length there is nothing to
        // measure a continuation against, and the write carries -1.
        QTest::newRow("no facts without a length")
            << plain
            << Steps{{{head(answer(200, -1)), readOn}, {bytes(magic), fromStart(std::nullopt, write(magic, 4, -1))}}}
            << fail(attemptCause::CutShort{4, -1}, Kept::whatCanContinue);
        // 4 + 1000 reaches the announced 1004 exactly and is still written. The next four bytes
        // would make 1008, so that piece is stopped whole.
        QTest::newRow("more than announced: nothing more is written")
            << plain
            << Steps{{{head(answer(200, 1004)), readOn},
                      {bytes(magic), fromStart(PackageFacts{location, validator, 1004, {}}, write(magic, 4, 1004))},
                      {bytes(piece), write(piece, 1004, 1004)},
                      {bytes(magic), takeStep::Stop{}}}}
            << fail(attemptCause::MoreThanAnnounced{1004}, Kept::nothing);
        // The four bytes that show a package are already two more than announced, so the opening
        // and the end of reading fall into one step.
        QTest::newRow("first bytes beyond the length: the partial emptied, nothing written")
            << plain
            << Steps{{{head(answer(200, 2)), readOn},
                      {bytes(magic),
                       judged(true, Opens::fromStart, PackageFacts{location, validator, 2, {}}, std::nullopt, false)}}}
            << fail(attemptCause::MoreThanAnnounced{2}, Kept::nothing);
        // The drop comes from the step for the head, not from the refusal, whose own dropsKept is
        // false.
        QTest::newRow("a web page: refused, the kept bytes dropped as a new body's")
            << plain << Steps{{{head(answer(200, 500)), readOn}, {bytes(page), refused}}}
            << fail(attemptCause::NotAPackage{true}, Kept::whatCanContinue);
        // The head alone settles a continuation, so its write is empty and only states 600 of
        // 2000. One piece makes 1600; a second would make 2600, past the whole length, and is
        // stopped.
        QTest::newRow("a continuation: the kept bytes stay, the rest follows them up to the whole length")
            << continuing
            << Steps{{{head(answer(206, 1400, {{"content-range", "bytes 600-1999/2000"}})),
                       judged(false, Opens::afterKept, std::nullopt, write({}, 600, 2000), true)},
                      {bytes(piece), write(piece, 1600, 2000)},
                      {bytes(piece), takeStep::Stop{}}}}
            << fail(attemptCause::MoreThanAnnounced{2000}, Kept::nothing);
        // The failure is final: a piece that still arrives afterwards gets Stop as well, and the
        // text told is carried unchanged into the cause.
        QTest::newRow("a write that fails ends the attempt, keeping nothing")
            << plain
            << Steps{{{head(answer(200, 2000)), readOn},
                      {bytes(magic), fromStart(facts, write(magic, 4, 2000))},
                      {failed(QStringLiteral("Platte voll")), takeStep::Stop{}},
                      {bytes(piece), takeStep::Stop{}}}}
            << fail(attemptCause::FilesFailed{QStringLiteral("Platte voll")}, Kept::nothing);

        // A body sent gzip-encoded is written as decoded: its encoded length bounds nothing, the
        // room there was does.
        const qint64 free = freeSpaceMargin + 1004;
        // Exactly 1004 bytes lie above the margin, so 4 + 1000 fits. Four more would make 1008,
        // and the shortfall, 1008 + margin - (margin + 1004), comes to 4.
        const Room little{room.packageFolder, free};
        QTest::newRow("a decoded body grows no further than the room there was")
            << plain
            << Steps{{{head(answer(200, 10, {{"content-encoding", "gzip"}}), little), readOn},
                      {bytes(magic), fromStart(std::nullopt, write(magic, 4, -1))},
                      {bytes(piece), write(piece, 1004, -1)},
                      {bytes(magic), takeStep::Stop{}}}}
            << fail(attemptCause::TooLittleRoom{room.packageFolder, 1008, 1008, free, 1008 + freeSpaceMargin - free},
                    Kept::nothing);

        // The end: a response without a body and a short body are judged now, a whole body
        // ends in the partial, a break is told.
        QTest::newRow("a body that ends before a package could begin")
            << plain << Steps{{{head(answer(200, 2)), readOn}, {bytes(first), readOn}, {ended(CURLE_OK), refused}}}
            << fail(attemptCause::NotAPackage{false}, Kept::whatCanContinue);
        QTest::newRow("an empty body: its head comes with the end")
            << plain << Steps{{{ended(CURLE_OK, answer(200, 0)), refused}}}
            << fail(attemptCause::NotAPackage{false}, Kept::whatCanContinue);
        const QUrl elsewhere(QStringLiteral("https://cdn.example/p.pkg"));
        // The step is the same as for a refused page, since a redirection has nothing to write
        // either. That it is to be followed shows only in the decision.
        QTest::newRow("a redirection: its head comes with the end")
            << plain << Steps{{{ended(CURLE_OK, answer(302, 0, {{"location", elsewhere.toEncoded()}})), refused}}}
            << EndVerdict(endStep::FollowTheRedirect{elsewhere});
        // All 8 announced bytes are there and the end is proven, yet the verdict is to wait,
        // because decide is asked before the hash has been read.
        QTest::newRow("a whole body ends in the partial")
            << plain
            << Steps{{{head(answer(200, 8)), readOn},
                      {bytes(firstAndRest),
                       fromStart(PackageFacts{location, validator, 8, {}}, write(firstAndRest, 8, 8))},
                      {ended(CURLE_OK, std::nullopt, true), takeStep::Ended{8}}}}
            << EndVerdict(endStep::WaitForTheHash{Awaited::body});
        // Must equal the end that ended(CURLE_PARTIAL_FILE) builds, code and host, since the
        // expected BreakSeen contains it.
        TransferEnd cut;
        cut.code = CURLE_PARTIAL_FILE;
        cut.host = location.host();
        QTest::newRow("a break in the body keeps what can continue")
            << plain
            << Steps{{{head(answer(200, 2000)), readOn},
                      {bytes(magic), fromStart(facts, write(magic, 4, 2000))},
                      {ended(CURLE_PARTIAL_FILE), takeStep::Nothing{}}}}
            << fail(attemptCause::TransferBroke{BreakSeen{cut, location.host(), std::nullopt, false, silence, 4, 2000,
                                                          false}},
                    Kept::whatCanContinue);
    }

    void eachEventLeadsToOneStep()
    {
        QFETCH(AskedFor, asked);
        QFETCH(Steps, steps);
        ProxyLoginSources sources = noLogins();
        DownloadAttempt attempt(location, location, asked, std::nullopt, std::nullopt, sources, silence);
        for (qsizetype i = 0; i < steps.steps.size(); ++i) {
            // One attempt takes the whole row and each step builds on those before it, so the
            // first mismatch ends the row.
            const TakeStep step = steps.steps[i].first(attempt);
            if (!(step == steps.steps[i].second))
                QFAIL(qPrintable(QStringLiteral("step %1: %2, not %3")
                                     .arg(i)
                                     .arg(QString::fromUtf8(QTest::toString(step)))
                                     .arg(QString::fromUtf8(QTest::toString(steps.steps[i].second)))));
        }
        // Some rows feed in no end. For them this shows what the pieces alone have settled, such
        // as CutShort at 1008 of 2000 in the first row.
        QTEST(attempt.decide({}, false, false, true), "decided");
    }

    // The proxy's refusal is answered by the run's logins: with none left, the user is asked.
    void aProxysRefusalIsTheProxysToAnswer()
    {
        const ProxyRoute route{ProxyEndpoint{QStringLiteral("proxy.example"), 3128}, QStringLiteral("http"), {}};
        ProxyLoginSources sources = noLogins();
        DownloadAttempt attempt(location, location, plain, route, std::nullopt, sources, silence);
        TransferEnd end;
        end.code = CURLE_COULDNT_CONNECT;
        // The proxy's status stands apart from curl's code: the transfer counts as a failed
        // connection, and the 407 tells that it was the proxy that refused.
        end.connectCode = 407;
        end.proxyHead =
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"Firma\"\r\n\r\n";
        // No transfer runs here, so the offered scheme is set by hand and has to agree with the
        // raw head above.
        end.proxyOffered.basic = true;
        // No body came, so there is nothing to judge or write; the refusal shows only in the
        // decision. The cast gives both sides one type, as QCOMPARE requires.
        QCOMPARE(attempt.end(end, room), TakeStep(takeStep::Nothing{}));
        QCOMPARE(attempt.decide({}, false, true, true), EndVerdict(endStep::AskTheUser{route.endpoint}));
    }

    // The rows have to agree with the steps above: readOn drops the kept bytes, while a
    // continuation and a refusal do not. A new kind of verdict needs a row of its own here.
    void whichVerdictsDropTheKeptBytes_data()
    {
        QTest::addColumn<ResponseVerdict::Kind>("kind");
        QTest::addColumn<bool>("drops");
        QTest::newRow("a new body that may be a package") << ResponseVerdict::Kind::readOn << true;
        QTest::newRow("a package from its start") << ResponseVerdict::Kind::fromStart << true;
        QTest::newRow("ask without a condition") << ResponseVerdict::Kind::askPlainly << true;
        QTest::newRow("the rest of the kept bytes") << ResponseVerdict::Kind::continued << false;
        QTest::newRow("the stored package current") << ResponseVerdict::Kind::storedIsCurrent << false;
        QTest::newRow("refused") << ResponseVerdict::Kind::refused << false;
    }

    void whichVerdictsDropTheKeptBytes()
    {
        QFETCH(ResponseVerdict::Kind, kind);
        QTEST(dropsKeptBytes(kind), "drops");
    }
};

// The class with Q_OBJECT is defined in this .cpp, so moc's output has to be included after it, or
// the meta-object would be missing at link time.
INSTALLHELPER_TEST_MAIN(QCoreApplication, DownloadAttemptTest)
#include "tst_download_attempt.moc"
