// The judgement of a response, row by row and without a server: what was asked, what came, and
// what is done with it.

#include "TestMain.h"
#include "download/attempt/DownloadAttempt.h"
#include "download/attempt/ResponseJudgement.h"
#include "download/files/FreeSpace.h"

#include <QTest>

namespace {

// Feeds hand-built responses to judgeResponse and raw transfer heads to headOf, then compares the
// results with expected values. The constants describe one package of 10000 bytes and the requests
// made for it. Small builders fill in a typical response, and a row changes just the fields it is
// about. Qt Test runs a _data slot first, then the slot of the same name once per row, so column
// names and types must agree between the two. The header tests cover the step before the
// judgement: turning Content-Length and Location into a ResponseSeen.
const QUrl location(QStringLiteral("https://127.0.0.1:8443/downloads/zandorup_client_latest.pkg"));
// Other numbers hang on this one: with 4000 bytes kept, the rest is 6000 bytes long and runs from
// offset 4000 to 9999. Change it and the literal Content-Range strings below must change too.
constexpr qint64 whole = 10000;
const QByteArray package = "xar!\x00\x1c";
// Used as Last-Modified. The rows accept it as a validator when the response's Date is one second
// later, and reject it when both are the same second, because the file could still have changed
// within that second.
const QByteArray noon = "Wed, 16 Dec 2026 12:00:00 GMT";
const QByteArray aSecondLater = "Wed, 16 Dec 2026 12:00:01 GMT";
const QString folder = QStringLiteral("/Users/anna/Downloads");

// What a request asked besides the whole package.
const AskedFor plain;
// 4000 bytes of a partial are kept under the strong ETag "v", and there is no stored package. A
// 206 has to match the offset, the ETag and the total to be appended.
const AskedFor continuing{Continuation{4000, PackageFacts{location, "\"v\"", whole, {}}}, std::nullopt};
// The stored package has an ETag, so the request can carry If-None-Match and a 304 is a meaningful
// answer to it.
const AskedFor storedETag{std::nullopt, PackageFacts{location, "\"s\"", whole, QByteArray(32, 's')}};
// Here the validator is a date instead of an ETag. The 304 row below treats such a request as one
// that set no condition, so a 304 to it is unexpected.
const AskedFor storedDate{std::nullopt, PackageFacts{location, noon, whole, QByteArray(32, 's')}};

// Without arguments this is the good case: status 200, a strong ETag, the full length and the
// first bytes of a package. Passing {} as firstBytes stands for a response whose head is in but
// whose body has not begun.
ResponseSeen ok(QByteArray etag = "\"a\"", QByteArray firstBytes = package, qint64 length = whole)
{
    ResponseSeen seen;
    seen.status = 200;
    seen.etag = std::move(etag);
    seen.contentLength = length;
    seen.firstBytes = std::move(firstBytes);
    return seen;
}

ResponseSeen withStatus(int status, QByteArray etag = {})
{
    // Starts from ok() so that both builders share the same defaults, then removes the body and
    // the length: -1 means that no length was given.
    ResponseSeen seen = ok(std::move(etag), {});
    seen.status = status;
    seen.contentLength = -1;
    return seen;
}

ResponseSeen range(QByteArray contentRange, QByteArray etag = "\"v\"", qint64 length = whole - 4000)
{
    // The bytes "pieces" do not look like the start of a package, on purpose: a 206 begins in the
    // middle of the file, so its first bytes must not be tested for the package signature. The
    // default length is 10000 - 4000 = 6000.
    ResponseSeen seen = ok(std::move(etag), "pieces", length);
    seen.status = 206;
    seen.contentRange = std::move(contentRange);
    return seen;
}

ResponseSeen with(ResponseSeen seen, const std::function<void(ResponseSeen &)> &change)
{
    // The response was taken by value, so the change touches this row's copy alone. It serves
    // fields the builders have no parameter for, such as lastModified or bodyEnded.
    change(seen);
    return seen;
}

ResponseVerdict verdict(ResponseVerdict::Kind kind, std::optional<QByteArray> validator = std::nullopt,
                        qint64 length = whole)
{
    // Covers the verdicts that refuse nothing: no cause and Kept::nothing. The length defaults to
    // the whole package, so a row that expects an unknown length has to pass -1 itself.
    return ResponseVerdict{kind, std::move(validator), length, {}, Kept::nothing};
}

ResponseVerdict refused(AttemptCause cause, Kept kept)
{
    // A refusal carries neither validator nor length, whatever the response said. What varies is
    // the cause and whether the kept bytes survive for a later run.
    return ResponseVerdict{ResponseVerdict::Kind::refused, std::nullopt, -1, std::move(cause), kept};
}

using Kind = ResponseVerdict::Kind;

// No value means that the free space could not be found out, which is different from 0 bytes free:
// it must not lead to a refusal.
const Room unknownRoom{folder, std::nullopt};
const Room plenty{folder, qint64(1) << 40};

} // namespace

namespace QTest {
// QCOMPARE picks up this specialisation to print both verdicts when a row fails. Qt Test frees the
// text with delete[], hence qstrdup, which copies it out of the temporary QByteArray before that
// is destroyed.
template <> char *toString(const ResponseVerdict &verdict)
{
    return qstrdup(QStringLiteral("kind %1, validator %2, length %3, kept %4, cause told \"%5\"")
                       .arg(int(verdict.kind))
                       .arg(QString::fromLatin1(verdict.validator.value_or("none")))
                       .arg(verdict.length)
                       .arg(int(verdict.kept))
                       .arg(toldAs(verdict.cause))
                       .toUtf8()
                       .constData());
}
} // namespace QTest

// Qt Test stores row values by meta type, so the types used as columns need this declaration at
// global scope, ahead of the first addColumn or QFETCH that names them.
Q_DECLARE_METATYPE(ResponseSeen)
Q_DECLARE_METATYPE(AskedFor)
Q_DECLARE_METATYPE(Room)
Q_DECLARE_METATYPE(ResponseVerdict)

class ResponseJudgementTest : public QObject {
    Q_OBJECT

private slots:
    void eachResponseGetsOneVerdict_data()
    {
        // Values are streamed into a row in the order of these columns: asked, response, room,
        // expected. A value of another type or in another place makes Qt Test stop at that row.
        QTest::addColumn<AskedFor>("asked");
        QTest::addColumn<ResponseSeen>("response");
        QTest::addColumn<Room>("room");
        QTest::addColumn<ResponseVerdict>("expected");
        // The flag tells whether the body looked like a web page. It is false here for bodies that
        // are merely too short, and true in the login page rows.
        const attemptCause::NotAPackage notAPackage{false};

        // A whole body: only a package is written, and its first bytes decide.
        QTest::newRow("a package") << plain << ok() << plenty << verdict(Kind::fromStart, "\"a\"");
        QTest::newRow("a package without a length")
            << plain << ok("\"a\"", package, -1) << plenty << verdict(Kind::fromStart, "\"a\"", -1);
        // The W/ prefix marks an ETag that promises equivalent content, not identical bytes. The
        // package is still written, but without a validator, since a later continuation could not
        // rely on it.
        QTest::newRow("a weak ETag vouches for nothing")
            << plain << ok("W/\"a\"") << plenty << verdict(Kind::fromStart);
        QTest::newRow("a date a second before the response's")
            << plain << with(ok({}), [&](ResponseSeen &r) { r.lastModified = noon, r.date = aSecondLater; }) << plenty
            << verdict(Kind::fromStart, noon);
        // "xa" agrees with the package signature as far as it goes, so it is too early to accept
        // or refuse: the verdict is to read on.
        QTest::newRow("first bytes still to come")
            << plain << ok("\"a\"", "xa") << plenty << verdict(Kind::readOn, "\"a\"");
        // The same two bytes as in the row before, but bodyEnded says that no more will come,
        // which turns "read on" into a refusal.
        QTest::newRow("a body too short for a package")
            << plain << with(ok("\"a\"", "xa"), [](ResponseSeen &r) { r.bodyEnded = true; }) << plenty
            << refused(notAPackage, Kept::whatCanContinue);
        QTest::newRow("an empty body") << plain << with(ok("\"a\"", {}, 0), [](ResponseSeen &r) { r.bodyEnded = true; })
                                       << plenty << refused(notAPackage, Kept::whatCanContinue);
        // The first bytes are those of a package, yet the response is refused: with contradicting
        // lengths nobody could tell when the body is complete.
        QTest::newRow("lengths that differ")
            << plain << with(ok(), [](ResponseSeen &r) { r.lengthConflicts = true; }) << plenty
            << refused(attemptCause::UnexpectedResponse{}, Kept::whatCanContinue);
        // The type is compared without regard to case and without the parameter after the
        // semicolon. The kept 4000 bytes stay, since a login page in the way says nothing about
        // the file behind it.
        QTest::newRow("a login page by its type")
            << continuing << with(ok("\"a\"", "Bitte melden"), [](ResponseSeen &r) { r.contentType = "Text/HTML; x"; })
            << plenty << refused(attemptCause::NotAPackage{true}, Kept::whatCanContinue);
        // No content type gives this one away. Leading blanks and a lower-case doctype must not
        // hide the page.
        QTest::newRow("a login page by its first bytes")
            << plain << ok("\"a\"", "  <!doctype html>") << plenty
            << refused(attemptCause::NotAPackage{true}, Kept::whatCanContinue);
        // A body encoded though identity was asked is written as the transport decodes it: its
        // encoded validator and length vouch for nothing the partial holds.
        ResponseVerdict decoded = verdict(Kind::fromStart, std::nullopt, -1);
        // Set apart from the builder because it is needed in these rows alone. The validator is
        // absent and the length -1 although ok() supplied both, "a" and 10000.
        decoded.decoded = true;
        // "Deflate" with a capital checks that the coding's name is compared without regard to
        // case. The request was a continuation, but a 200 brings the whole file, so the verdict
        // starts from the beginning.
        for (const QByteArray encoding : {"gzip", "x-gzip", "Deflate"})
            QTest::addRow("a body sent %s", encoding.constData())
                << continuing << with(ok(), [encoding](ResponseSeen &r) { r.contentEncoding = encoding; }) << plenty
                << decoded;
        QTest::newRow("a body in an encoding nobody decodes")
            << continuing << with(ok(), [](ResponseSeen &r) { r.contentEncoding = "br"; }) << plenty
            << refused(attemptCause::EncodedBody{}, Kept::whatCanContinue);
        // Everything else about this range would fit. The coding alone spoils it: offsets
        // 4000-9999 then count encoded bytes, which cannot be appended to a partial that holds
        // plain ones.
        QTest::newRow("the rest of the kept bytes, encoded")
            << continuing << with(range("bytes 4000-9999/10000"), [](ResponseSeen &r) { r.contentEncoding = "gzip"; })
            << plenty << refused(attemptCause::UnexpectedResponse{}, Kept::nothing);
        // Over HTTP/2 the transport cannot prove the end of a body without a length.
        QTest::newRow("a body over HTTP/2 without a length: asked again over HTTP/1.1")
            << plain << with(ok("\"a\"", package, -1), [](ResponseSeen &r) { r.http2 = true; }) << plenty
            << verdict(Kind::askOverHttp1, std::nullopt, -1);
        // With a length, a body that ends early can be recognised by counting, so HTTP/2 is no
        // obstacle and validator and length are kept.
        QTest::newRow("a body over HTTP/2 with a length")
            << plain << with(ok(), [](ResponseSeen &r) { r.http2 = true; }) << plenty
            << verdict(Kind::fromStart, "\"a\"");
        // Blanks and capitals around "identity" make no difference: it means not encoded, and the
        // response is judged as if the field were absent.
        QTest::newRow("an identity encoding")
            << plain << with(ok(), [](ResponseSeen &r) { r.contentEncoding = " Identity "; }) << plenty
            << verdict(Kind::fromStart, "\"a\"");

        // The stored package: current only by its own validator and length.
        QTest::newRow("304 to the stored ETag")
            << storedETag << withStatus(304) << plenty << verdict(Kind::storedIsCurrent, "\"s\"");
        QTest::newRow("304 naming the stored ETag")
            << storedETag << withStatus(304, "\"s\"") << plenty << verdict(Kind::storedIsCurrent, "\"s\"");
        // If-None-Match compares weakly: a 304 that names another or a weak ETag vouches for
        // nothing, and the package is asked for once more without a condition.
        QTest::newRow("304 naming another ETag")
            << storedETag << withStatus(304, "\"t\"") << plenty << verdict(Kind::askPlainly, std::nullopt, -1);
        QTest::newRow("304 naming the stored ETag as weak")
            << storedETag << withStatus(304, "W/\"s\"") << plenty << verdict(Kind::askPlainly, std::nullopt, -1);
        // A 304 makes sense as the answer to a condition. Without one there is nothing it could
        // confirm, so the stored package is not taken as current on its word.
        QTest::newRow("304 to a request that set no condition")
            << storedDate << withStatus(304) << plenty << refused(attemptCause::UnexpectedResponse{}, Kept::nothing);
        // A server may ignore the condition and send a 200. Matching ETag and length are enough to
        // stop there: no package bytes are awaited and the unknown room does not matter, as
        // nothing will be written.
        QTest::newRow("200 with the stored ETag and length, before any byte")
            << storedETag << ok("\"s\"", {}) << unknownRoom << verdict(Kind::storedIsCurrent, "\"s\"");
        QTest::newRow("200 with the stored date and length")
            << storedDate << with(ok({}, {}), [&](ResponseSeen &r) { r.lastModified = noon, r.date = aSecondLater; })
            << plenty << verdict(Kind::storedIsCurrent, noon);
        // The ETag matches but 10001 is not 10000, so the stored package is not current. The
        // download starts anew with the length the response gave.
        QTest::newRow("200 with the stored ETag and another length")
            << storedETag << ok("\"s\"", package, whole + 1) << plenty << verdict(Kind::fromStart, "\"s\"", whole + 1);
        // Last-Modified equals Date, so the date is no validator: it cannot confirm the stored
        // package, and the new download is recorded without one.
        QTest::newRow("200 with the stored date no longer a second old")
            << storedDate << with(ok({}), [&](ResponseSeen &r) { r.lastModified = noon, r.date = noon; }) << plenty
            << verdict(Kind::fromStart);

        // A continuation: only exactly the rest of the very same file.
        QTest::newRow("the rest of the kept bytes")
            << continuing << range("bytes 4000-9999/10000") << plenty << verdict(Kind::continued, "\"v\"");
        // The Content-Range already says where the body ends, so a missing Content-Length is no
        // obstacle. The verdict's length is the whole file's 10000, not the 6000 still to come.
        QTest::newRow("the rest without a length")
            << continuing << range("bytes 4000-9999/10000", "\"v\"", -1) << plenty << verdict(Kind::continued, "\"v\"");
        QTest::newRow("a range of another file") << continuing << range("bytes 4000-9999/10000", "\"w\"") << plenty
                                                 << refused(attemptCause::UnexpectedResponse{}, Kept::nothing);
        // Appending from offset 4001 after 4000 kept bytes would leave out the byte at offset
        // 4000.
        QTest::newRow("a range that starts elsewhere") << continuing << range("bytes 4001-9999/10000") << plenty
                                                       << refused(attemptCause::UnexpectedResponse{}, Kept::nothing);
        QTest::newRow("a range of another whole") << continuing << range("bytes 4000-10000/10001") << plenty
                                                  << refused(attemptCause::UnexpectedResponse{}, Kept::nothing);
        // Offsets 4000 to 9999 are 6000 bytes, while the length announces 5000. One of the two
        // must be untrue, so nothing is appended.
        QTest::newRow("a range whose length says otherwise")
            << continuing << range("bytes 4000-9999/10000", "\"v\"", 5000) << plenty
            << refused(attemptCause::UnexpectedResponse{}, Kept::nothing);
        // A plain request has no kept bytes for the range to follow, so the first 4000 bytes would
        // be missing.
        QTest::newRow("a range nobody asked for") << plain << range("bytes 4000-9999/10000") << plenty
                                                  << refused(attemptCause::UnexpectedResponse{}, Kept::nothing);
        QTest::newRow("the whole file instead") << continuing << ok() << plenty << verdict(Kind::fromStart, "\"a\"");
        // An error says nothing of the file: what is kept stays for the next run, as behind a 200
        // web page; a range the file no longer has says that it changed.
        for (const int status : {404, 500, 503})
            QTest::addRow("%d to a continuation", status)
                << continuing << withStatus(status) << plenty
                << refused(attemptCause::UnexpectedResponse{}, Kept::whatCanContinue);

        // A redirection is the run's to follow, whatever was asked: nothing of it is read.
        for (const int status : {301, 302, 303, 307, 308})
            QTest::addRow("redirection %d", status) << continuing << with(withStatus(status), [](ResponseSeen &r) {
                // The target is what makes this a redirection. The row list below has 301 again
                // without one, and there it is refused as an unexpected response.
                r.redirectTo = QUrl(QStringLiteral("https://mirror.example/p.pkg"));
            }) << plenty << ResponseVerdict{Kind::redirected, std::nullopt, -1, {}, Kept::nothing};

        // Any other status keeps nothing, a redirection status without a Location among them;
        // an error status, which says nothing of the file, keeps what can continue (above).
        for (const int status : {201, 204, 300, 301, 305, 416})
            QTest::addRow("status %d", status) << continuing << withStatus(status, "\"v\"") << plenty
                                               << refused(attemptCause::UnexpectedResponse{}, Kept::nothing);

        // Room: judged before the first bytes, counting what kept bytes give back or already hold.
        const qint64 margin = freeSpaceMargin;
        // One byte short of body plus margin. The cause lists the whole size, the bytes still
        // needed, the bytes free and the bytes missing: 10000, 10000, 10000 + margin - 1, and 1.
        QTest::newRow("a body that does not fit")
            << plain << ok("\"a\"", {}) << Room{folder, whole + margin - 1}
            << refused(attemptCause::TooLittleRoom{folder, whole, whole, whole + margin - 1, 1}, Kept::whatCanContinue);
        // Exactly body plus margin is enough, so the limit itself counts as fitting. The verdict
        // is readOn because the response has no first bytes yet.
        QTest::newRow("a body that just fits")
            << plain << ok("\"a\"", {}) << Room{folder, whole + margin} << verdict(Kind::readOn, "\"a\"");
        // Starting over frees the 4000 bytes of the old partial: 6000 + margin free now, plus
        // 4000, makes exactly the 10000 + margin needed.
        QTest::newRow("a new body fits in the room the kept bytes give back")
            << continuing << ok("\"a\"", {}) << Room{folder, whole - 4000 + margin} << verdict(Kind::readOn, "\"a\"");
        // The same free space as in the row before, for another reason: the kept 4000 bytes stay
        // where they are and 6000 more are written beside the margin.
        QTest::newRow("the rest needs room for the rest only")
            << continuing << range("bytes 4000-9999/10000") << Room{folder, whole - 4000 + margin}
            << verdict(Kind::continued, "\"v\"");
        // 6000 bytes are needed and 6000 are free, so what is missing is the margin itself. The
        // kept bytes stay, as the file is unchanged and room may be made.
        QTest::newRow("the rest does not fit")
            << continuing << range("bytes 4000-9999/10000") << Room{folder, 6000}
            << refused(attemptCause::TooLittleRoom{folder, whole, 6000, 6000, margin}, Kept::whatCanContinue);
        QTest::newRow("room that cannot be told") << plain << ok() << unknownRoom << verdict(Kind::fromStart, "\"a\"");
        // Even 0 bytes free does not refuse the body here, because there is no size to compare
        // with.
        QTest::newRow("no length, no judgement of room")
            << plain << ok("\"a\"", package, -1) << Room{folder, 0} << verdict(Kind::fromStart, "\"a\"", -1);
    }

    void eachResponseGetsOneVerdict()
    {
        QFETCH(AskedFor, asked);
        QFETCH(ResponseSeen, response);
        QFETCH(Room, room);
        QFETCH(ResponseVerdict, expected);
        QCOMPARE(judgeResponse(response, asked, room), expected);
    }

    // The length as the server gave it: a field repeated with the same value (RFC 9110 allows
    // it; the transport joins the fields) is one length, values that differ are none at all.
    void theLengthIsReadAsTheServerGaveIt_data()
    {
        QTest::addColumn<QByteArray>("contentLength"); // the field's value, joined; empty: no field
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("conflicts");
        QTest::newRow("one") << QByteArray("300000") << qint64(300000) << false;
        QTest::newRow("the same twice") << QByteArray("300000, 300000") << qint64(300000) << false;
        // Blanks on either side of a comma are ignored. Zero is a real length and must not be
        // mixed up with -1, which means none.
        QTest::newRow("the same three times, spaced") << QByteArray("0 ,0,  0") << qint64(0) << false;
        QTest::newRow("two that differ") << QByteArray("300000, 300001") << qint64(-1) << true;
        // A field that is there but cannot be read counts as a conflict, unlike a missing field,
        // which merely leaves the length unknown.
        QTest::newRow("no number") << QByteArray("viel") << qint64(-1) << true;
        QTest::newRow("negative") << QByteArray("-5") << qint64(-1) << true;
        QTest::newRow("none") << QByteArray() << qint64(-1) << false;
    }

    void theLengthIsReadAsTheServerGaveIt()
    {
        QFETCH(QByteArray, contentLength);
        QFETCH(qint64, length);
        QFETCH(bool, conflicts);
        TransferHead head{200, {}, location, {}};
        // An empty column stands for no field at all, so nothing is inserted. An inserted empty
        // value would test something else.
        if (!contentLength.isEmpty())
            head.headers.insert("content-length", contentLength);
        const ResponseSeen seen = headOf(head);
        QCOMPARE(seen.contentLength, length);
        QCOMPARE(seen.lengthConflicts, conflicts);
    }

    // A redirection's Location, read against the address the answer came from.
    void theRedirectionsTargetIsReadAgainstItsOrigin_data()
    {
        QTest::addColumn<QByteArray>("field"); // empty: no Location
        QTest::addColumn<QUrl>("target");
        QTest::newRow("absolute") << QByteArray("https://mirror.example/p.pkg")
                                  << QUrl(QStringLiteral("https://mirror.example/p.pkg"));
        QTest::newRow("a path") << QByteArray("/other/p.pkg")
                                << location.resolved(QUrl(QStringLiteral("/other/p.pkg")));
        QTest::newRow("beside it") << QByteArray("p2.pkg") << location.resolved(QUrl(QStringLiteral("p2.pkg")));
        // Reading the field does not judge it: the step from https to http comes out as it was
        // sent.
        QTest::newRow("another scheme") << QByteArray("http://downloads.example/p.pkg")
                                        << QUrl(QStringLiteral("http://downloads.example/p.pkg"));
        QTest::newRow("none") << QByteArray() << QUrl();
        // Fields one a line, each as it came.
        QTest::newRow("the same twice") << QByteArray("/other/p.pkg\n/other/p.pkg")
                                        << location.resolved(QUrl(QStringLiteral("/other/p.pkg")));
        QTest::newRow("two that differ: none") << QByteArray("/other/p.pkg\n/mirror/p.pkg") << QUrl();
        // A comma is allowed within a URL, so Location must not be split or joined at commas the
        // way a repeated Content-Length is.
        QTest::newRow("one with a comma")
            << QByteArray("/p.pkg?parts=1,2") << location.resolved(QUrl(QStringLiteral("/p.pkg?parts=1,2")));
    }

    void theRedirectionsTargetIsReadAgainstItsOrigin()
    {
        QFETCH(QByteArray, field);
        TransferHead head{302, {}, location, {}};
        // The guard matters because splitting an empty QByteArray gives a list with one empty
        // entry, not an empty list, which would look like a Location without content.
        if (!field.isEmpty())
            head.locations = field.split('\n');
        // QTEST fetches the column "target" itself and compares it with the result, so no QFETCH
        // is needed for it.
        QTEST(headOf(head).redirectTo, "target");
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the .moc file has to be included after
// it; otherwise its meta-object code would not be compiled.
INSTALLHELPER_TEST_MAIN(QCoreApplication, ResponseJudgementTest)
#include "tst_response_judgement.moc"
