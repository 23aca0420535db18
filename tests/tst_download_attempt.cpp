// One download attempt as a transition, event by event and without a server: the head, each
// piece of the body, how the session's writes went and the transfer's end go in; what the session
// is to do comes out, and at the end what the end is decided from.

#include "TestMain.h"
#include "download/attempt/DownloadAttempt.h"
#include "download/files/FreeSpace.h"
#include "download/texts/DownloadTexts.h"
#include "shared/Overloaded.h"

#include <curl/curl.h>

#include <QTest>

namespace {

const QUrl location(QStringLiteral("https://downloads.example/p.pkg"));
const QUrl mirror(QStringLiteral("https://mirror.example/p.pkg"));
const QByteArray validator("\"v1\"");
const Room room{QStringLiteral("/home/u/Downloads"), std::nullopt};
// Bytes that begin as a package does, and pieces of a body.
const QByteArray magic("xar!");
const QByteArray first("xa");
const QByteArray rest("r!0123");
const QByteArray firstAndRest = first + rest;
const QByteArray piece(1000, 'p');
const QByteArray page("<html>");

ResponseSeen answer(int status, qint64 length)
{
    ResponseSeen seen;
    seen.status = status;
    seen.etag = validator;
    seen.contentLength = length;
    return seen;
}

using Event = std::function<TakeStep(DownloadAttempt &)>;

Event head(ResponseSeen seen)
{
    return [seen](DownloadAttempt &attempt) { return attempt.head(seen, mirror, room); };
}

Event head(ResponseSeen seen, Room roomThen)
{
    return [seen, roomThen](DownloadAttempt &attempt) { return attempt.head(seen, mirror, roomThen); };
}

Event bytes(const QByteArray &bytes)
{
    return [&bytes](DownloadAttempt &attempt) { return attempt.piece(bytes); };
}

Event wrote(qint64 size)
{
    return [size](DownloadAttempt &attempt) {
        attempt.wrote(size);
        return TakeStep(takeStep::Nothing{});
    };
}

Event continuesAfter(qint64 kept)
{
    return [kept](DownloadAttempt &attempt) {
        attempt.continuesAfter(kept);
        return TakeStep(takeStep::Nothing{});
    };
}

Event failed(const QString &reason)
{
    return [reason](DownloadAttempt &attempt) {
        attempt.failed(reason);
        return TakeStep(takeStep::Nothing{});
    };
}

Event ended(int code, long connectCode = 0)
{
    return [code, connectCode](DownloadAttempt &attempt) {
        TransferEnd end;
        end.code = code;
        end.connectCode = connectCode;
        end.host = location.host();
        return attempt.end(end);
    };
}

takeStep::Judge judged(ResponseVerdict verdict, bool dropsKept, std::optional<PackageFacts> facts = std::nullopt,
                       QByteArrayView write = {})
{
    return takeStep::Judge{std::move(verdict), dropsKept, std::move(facts), write};
}

ResponseVerdict verdict(ResponseVerdict::Kind kind, qint64 length)
{
    return ResponseVerdict{kind, validator, length, QString(), Kept::nothing};
}

const AskedFor plain{};
const AskedFor continuing{Continuation{600, PackageFacts{location, validator, 2000, {}}}, std::nullopt};

struct Steps {
    QList<std::pair<Event, TakeStep>> steps;
};

} // namespace

namespace QTest {
template <> char *toString(const TakeStep &step)
{
    const QString told = std::visit(
        Overloaded{
            [](const takeStep::Nothing &) { return QStringLiteral("nothing"); },
            [](const takeStep::Stop &) { return QStringLiteral("stop"); },
            [](const takeStep::Write &write) { return QStringLiteral("write %1 bytes").arg(write.bytes.size()); },
            [](const takeStep::Judge &judge) {
                return QStringLiteral("judged %1 (length %2, \"%3\"), drops kept %4, facts %5, write %6 bytes")
                    .arg(int(judge.verdict.kind))
                    .arg(judge.verdict.length)
                    .arg(judge.verdict.reason)
                    .arg(judge.dropsKept)
                    .arg(judge.facts ? judge.facts->length : -1)
                    .arg(judge.write.size());
            },
        },
        step);
    return qstrdup(told.toUtf8().constData());
}
} // namespace QTest

Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(AskedFor)
Q_DECLARE_METATYPE(std::optional<AttemptFailure>)

class DownloadAttemptTest : public QObject {
    Q_OBJECT

private slots:
    void eachEventLeadsToOneStep_data()
    {
        QTest::addColumn<AskedFor>("asked");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<bool>("reading");
        QTest::addColumn<qint64>("written");
        QTest::addColumn<std::optional<AttemptFailure>>("failure");

        using Kind = ResponseVerdict::Kind;
        const PackageFacts facts{location, validator, 2000, {}};
        const std::optional<AttemptFailure> none;

        QTest::newRow("a package: its first bytes decide, then each piece is written")
            << plain
            << Steps{{{head(answer(200, 2000)), judged(verdict(Kind::readOn, 2000), true)},
                      {bytes(first), judged(verdict(Kind::readOn, 2000), true)},
                      {bytes(rest), judged(verdict(Kind::fromStart, 2000), true, facts, firstAndRest)},
                      {wrote(8), takeStep::Nothing{}},
                      {bytes(piece), takeStep::Write{piece}},
                      {wrote(1000), takeStep::Nothing{}}}}
            << true << qint64(1008) << none;
        QTest::newRow("no facts without a length")
            << plain
            << Steps{{{head(answer(200, -1)), judged(verdict(Kind::readOn, -1), true)},
                      {bytes(magic), judged(verdict(Kind::fromStart, -1), true, std::nullopt, magic)}}}
            << true << qint64(0) << none;
        QTest::newRow("more than announced: nothing more is written")
            << plain
            << Steps{{{head(answer(200, 1004)), judged(verdict(Kind::readOn, 1004), true)},
                      {bytes(magic), judged(verdict(Kind::fromStart, 1004), true,
                                            PackageFacts{location, validator, 1004, {}}, magic)},
                      {wrote(4), takeStep::Nothing{}},
                      {bytes(piece), takeStep::Write{piece}},
                      {wrote(1000), takeStep::Nothing{}},
                      {bytes(magic), takeStep::Stop{}}}}
            << false << qint64(1004) << std::optional(AttemptFailure{downloadText::moreThanAnnounced(1004)});
        QTest::newRow("first bytes beyond the length: the partial emptied, nothing written")
            << plain
            << Steps{{{head(answer(200, 2)), judged(verdict(Kind::readOn, 2), true)},
                      {bytes(magic),
                       judged(verdict(Kind::fromStart, 2), true, PackageFacts{location, validator, 2, {}})}}}
            << false << qint64(0) << std::optional(AttemptFailure{downloadText::moreThanAnnounced(2)});
        QTest::newRow("a web page: refused, the kept bytes dropped as a new body's")
            << plain
            << Steps{{{head(answer(200, 500)), judged(verdict(Kind::readOn, 500), true)},
                      {bytes(page), judged(ResponseVerdict{Kind::refused, std::nullopt, -1,
                                                           downloadText::notAPackage(true), Kept::whatCanContinue},
                                           false)}}}
            << false << qint64(0)
            << std::optional(AttemptFailure{downloadText::notAPackage(true), Kept::whatCanContinue});
        QTest::newRow("a continuation: the kept bytes stay, the rest follows them up to the whole length")
            << continuing
            << Steps{{{head([] {
                           ResponseSeen seen = answer(206, 1400);
                           seen.contentRange = "bytes 600-1999/2000";
                           return seen;
                       }()),
                       judged(verdict(Kind::continued, 2000), false)},
                      {continuesAfter(600), takeStep::Nothing{}},
                      {bytes(piece), takeStep::Write{piece}},
                      {wrote(1000), takeStep::Nothing{}},
                      {bytes(piece), takeStep::Stop{}}}}
            << false << qint64(1600) << std::optional(AttemptFailure{downloadText::moreThanAnnounced(2000)});
        QTest::newRow("a write that fails ends the attempt, keeping nothing")
            << plain
            << Steps{{{head(answer(200, 2000)), judged(verdict(Kind::readOn, 2000), true)},
                      {bytes(magic), judged(verdict(Kind::fromStart, 2000), true, facts, magic)},
                      {failed(QStringLiteral("Platte voll")), takeStep::Nothing{}},
                      {bytes(piece), takeStep::Stop{}}}}
            << false << qint64(0) << std::optional(AttemptFailure{QStringLiteral("Platte voll")});

        // A body sent gzip-encoded is written as decoded: its encoded length bounds nothing, the
        // room there was does.
        const qint64 free = freeSpaceMargin + 1004;
        const Room little{room.packageFolder, free};
        ResponseVerdict decoded{Kind::readOn, std::nullopt, -1, QString(), Kept::nothing, true};
        ResponseVerdict decodedPackage = decoded;
        decodedPackage.kind = Kind::fromStart;
        QTest::newRow("a decoded body grows no further than the room there was")
            << plain
            << Steps{{{head(
                           [] {
                               ResponseSeen seen = answer(200, 10);
                               seen.contentEncoding = "gzip";
                               return seen;
                           }(),
                           little),
                       judged(decoded, true)},
                      {bytes(magic), judged(decodedPackage, true, std::nullopt, magic)},
                      {wrote(4), takeStep::Nothing{}},
                      {bytes(piece), takeStep::Write{piece}},
                      {wrote(1000), takeStep::Nothing{}},
                      {bytes(magic), takeStep::Stop{}}}}
            << false << qint64(1004)
            << std::optional(AttemptFailure{
                   downloadText::tooLittleRoom(room.packageFolder, 1008, 1008, free, 1008 + freeSpaceMargin - free)});

        // The end: a short body is judged now, a break is told, and the proxy's refusal is its own.
        QTest::newRow("a body that ends before a package could begin")
            << plain
            << Steps{{{head(answer(200, 2)), judged(verdict(Kind::readOn, 2), true)},
                      {bytes(first), judged(verdict(Kind::readOn, 2), true)},
                      {ended(CURLE_OK), judged(ResponseVerdict{Kind::refused, std::nullopt, -1,
                                                               downloadText::notAPackage(false), Kept::whatCanContinue},
                                               false)}}}
            << false << qint64(0)
            << std::optional(AttemptFailure{downloadText::notAPackage(false), Kept::whatCanContinue});
        QTest::newRow("a break in the body keeps what can continue")
            << plain
            << Steps{{{head(answer(200, 2000)), judged(verdict(Kind::readOn, 2000), true)},
                      {bytes(magic), judged(verdict(Kind::fromStart, 2000), true, facts, magic)},
                      {wrote(4), takeStep::Nothing{}},
                      {ended(CURLE_PARTIAL_FILE), takeStep::Nothing{}}}}
            << false << qint64(4)
            << std::optional(AttemptFailure{downloadText::cutShort(4, 2000), Kept::whatCanContinue});
    }

    void eachEventLeadsToOneStep()
    {
        QFETCH(AskedFor, asked);
        QFETCH(Steps, steps);
        DownloadAttempt attempt(location, location, asked, std::nullopt, std::nullopt, std::chrono::seconds(60));
        for (qsizetype i = 0; i < steps.steps.size(); ++i) {
            const TakeStep step = steps.steps[i].first(attempt);
            if (!(step == steps.steps[i].second))
                QFAIL(qPrintable(QStringLiteral("step %1: %2, not %3")
                                     .arg(i)
                                     .arg(QString::fromUtf8(QTest::toString(step)))
                                     .arg(QString::fromUtf8(QTest::toString(steps.steps[i].second)))));
        }
        QTEST(attempt.reading(), "reading");
        QTEST(attempt.written(), "written");
        QTEST(attempt.endSeen({}, false, false, true).failure, "failure");
    }

    void aProxysRefusalIsTheProxysToAnswer()
    {
        const ProxyRoute route{ProxyEndpoint{QStringLiteral("proxy.example"), 3128}, QStringLiteral("http"), {}};
        DownloadAttempt attempt(location, location, plain, route, std::nullopt, std::chrono::seconds(60));
        TransferEnd end;
        end.code = CURLE_COULDNT_CONNECT;
        end.connectCode = 407;
        end.proxyHead =
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"Firma\"\r\n\r\n";
        end.proxyOffered.basic = true;
        QCOMPARE(attempt.end(end), TakeStep(takeStep::Nothing{}));
        QVERIFY(attempt.refusal());
        QCOMPARE(attempt.endSeen({}, false, false, true).failure, std::nullopt); // a login may still open it
        attempt.proxyAnswered(ProxyTurn{ProxyTurn::Kind::askTheUser, std::nullopt, {}});
        const EndSeen seen = attempt.endSeen({}, false, false, true);
        QCOMPARE(seen.via, route.endpoint);
        QCOMPARE(decideTheEnd(seen), EndVerdict(endStep::AskTheUser{route.endpoint}));
    }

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

INSTALLHELPER_TEST_MAIN(QCoreApplication, DownloadAttemptTest)
#include "tst_download_attempt.moc"
