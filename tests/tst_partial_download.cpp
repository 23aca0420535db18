// The partial file and its facts, driven directly in a temporary folder: who may claim them,
// when kept bytes are continued, what lies under their names; and the sum that holds the bytes
// read back to the bytes written.

#include "TestEnvironment.h"
#include "TestMain.h"
#include "Wait.h"
#include "download/files/ByteSum.h"
#include "download/files/PartialDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString partialName = QStringLiteral(".zandorup_client.pkg.part");
const QString factsName = partialName + QStringLiteral(".info");
const QUrl location(QStringLiteral("https://127.0.0.1:8443/downloads/zandorup_client_latest.pkg"));
const QByteArray body = "xar!" + QByteArray(9996, 'p');

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Leaves what a break leaves: the first `kept` bytes of the body and, when given, their facts.
void leaveABreak(const QString &folder, qint64 kept, const std::optional<PackageFacts> &facts)
{
    PartialDownload partial(folder);
    QCOMPARE(partial.claim(), PartialDownload::Claim::claimed);
    QVERIFY(partial.startOver(facts));
    QVERIFY(partial.write(body.constData(), kept));
    partial.keep();
}

// Something found, or put, under one of the partial's two names.
using OddItem = std::function<void(const QString &path)>;

} // namespace

Q_DECLARE_METATYPE(OddItem)

class PartialDownloadTest : public QObject {
    Q_OBJECT

    QTemporaryDir outside; // a folder of the user's beyond the partial's

private slots:
    // The same bytes at the same places sum alike however they are split; any change, a hole of
    // zeros or bytes moved by one sums otherwise.
    void theSumOfBytesWrittenHoldsThemToTheirPlaces()
    {
        QByteArray bytes(100003, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 2654435761u) >> 13);
        const auto sumOf = [](const QByteArray &of, qint64 from, QList<qsizetype> cuts) {
            ByteSum sum(from);
            qsizetype at = 0;
            cuts.append(of.size());
            for (const qsizetype cut : cuts) {
                sum.add(of.constData() + at, cut - at);
                at = cut;
            }
            return sum.value();
        };
        const quint64 whole = sumOf(bytes, 0, {});
        for (const QList<qsizetype> &cuts : QList<QList<qsizetype>>{{1}, {7, 8, 9}, {3, 4096, 65537}, {100002}})
            QCOMPARE(sumOf(bytes, 0, cuts), whole);
        // From the middle of a file, split anywhere: as the whole file's part.
        ByteSum front(0);
        front.add(bytes.constData(), 5);
        QCOMPARE(sumOf(bytes.mid(5), 5, {1, 13}) + front.value(), whole);

        QByteArray changed = bytes;
        changed[50001] = char(changed[50001] ^ 0x80);
        QVERIFY(sumOf(changed, 0, {}) != whole);
        QByteArray hole = bytes;
        hole.replace(1000, 1000, QByteArray(1000, '\0'));
        QVERIFY(sumOf(hole, 0, {}) != whole);
        QVERIFY(sumOf(bytes, 1, {}) != whole);
        QVERIFY(sumOf(bytes.left(bytes.size() - 1), 0, {}) != whole);
    }

    // One run at a time: a second claim finds the files taken and touches nothing; once the
    // first lets go, the next claim gets them.
    void aClaimIsExclusiveUntilLetGo()
    {
        QTemporaryDir folder;
        std::optional<PartialDownload> first(std::in_place, folder.path());
        QCOMPARE(first->claim(), PartialDownload::Claim::claimed);
        QVERIFY(first->startOver(PackageFacts{location, "\"v\"", body.size(), {}}));
        QVERIFY(first->write(body.constData(), 100));

        PartialDownload second(folder.path());
        QCOMPARE(second.claim(), PartialDownload::Claim::busy);
        QCOMPARE(fileContents(folder.filePath(partialName)), body.left(100));
        QVERIFY(QFile::exists(folder.filePath(factsName)));

        first.reset(); // as the end of its process does
        PartialDownload third(folder.path());
        QCOMPARE(third.claim(), PartialDownload::Claim::claimed);
        QCOMPARE(third.continuationFor(location)->offset, 100);
    }

    // Kept bytes are continued only for the same location, under a strong validator, when
    // something was kept; otherwise the partial is emptied and its facts go.
    void keptBytesAreContinuedOnlyWhenTheirFactsVouchForThem_data()
    {
        QTest::addColumn<qint64>("kept");
        QTest::addColumn<QByteArray>("validator"); // none when empty
        QTest::addColumn<QUrl>("asked");
        QTest::addColumn<bool>("continued");
        const QUrl elsewhere(QStringLiteral("https://127.0.0.1:8443/downloads/other.pkg"));
        QTest::newRow("strong ETag") << qint64(4000) << QByteArray("\"v\"") << location << true;
        QTest::newRow("strong Last-Modified")
            << qint64(4000) << QByteArray("Wed, 16 Dec 2026 12:00:00 GMT") << location << true;
        QTest::newRow("weak ETag") << qint64(4000) << QByteArray("W/\"v\"") << location << false;
        QTest::newRow("unquoted ETag") << qint64(4000) << QByteArray("v") << location << false;
        QTest::newRow("no facts") << qint64(4000) << QByteArray() << location << false;
        QTest::newRow("another location") << qint64(4000) << QByteArray("\"v\"") << elsewhere << false;
        QTest::newRow("nothing kept") << qint64(0) << QByteArray("\"v\"") << location << false;
        // An earlier run ended while the whole body's bytes were read back: kept, to be placed.
        QTest::newRow("everything kept") << qint64(body.size()) << QByteArray("\"v\"") << location << true;
    }

    void keptBytesAreContinuedOnlyWhenTheirFactsVouchForThem()
    {
        QFETCH(qint64, kept);
        QFETCH(QByteArray, validator);
        QFETCH(QUrl, asked);
        QFETCH(bool, continued);
        QTemporaryDir folder;
        leaveABreak(folder.path(), kept,
                    validator.isEmpty()
                        ? std::nullopt
                        : std::optional<PackageFacts>(PackageFacts{location, validator, body.size(), {}}));

        PartialDownload partial(folder.path());
        QCOMPARE(partial.claim(), PartialDownload::Claim::claimed);
        const std::optional<Continuation> continuation = partial.continuationFor(asked);

        QCOMPARE(continuation.has_value(), continued);
        QCOMPARE(partial.canContinueAfterBreak(), continued);
        if (!continued) {
            QCOMPARE(entries(folder.path()), QStringList{partialName});
            QCOMPARE(QFileInfo(folder.filePath(partialName)).size(), 0);
            return;
        }
        QCOMPARE(continuation->offset, kept);
        QCOMPARE(continuation->facts.validator, validator);
        QCOMPARE(continuation->facts.length, body.size());
        // The rest appended, the whole body takes the target's place, and nothing else stays.
        const QString target = folder.filePath(QStringLiteral("zandorup_client.pkg"));
        writeFile(target, "an earlier package");
        QVERIFY(partial.continueAfter(kept));
        QVERIFY(partial.write(body.constData() + kept, body.size() - kept));
        QVERIFY(partial.placeAt(target));
        QCOMPARE(fileContents(target), body);
        QCOMPARE(entries(folder.path()), QStringList{"zandorup_client.pkg"});
    }

    // The kept bytes are hashed beside the request, and the hash follows the bytes appended
    // after them until it is told where the body ends; bytes that are not there give no digest.
    void keptBytesAreHashedAsTheBodyGrows_data()
    {
        QTest::addColumn<qint64>("kept");
        QTest::addColumn<qint64>("end");  // the body's length once the rest is appended
        QTest::addColumn<qint64>("told"); // where the hasher is told the body ends
        QTest::addColumn<bool>("digest");
        QTest::newRow("the rest appended") << qint64(4000) << body.size() << body.size() << true;
        QTest::newRow("nothing appended") << qint64(4000) << qint64(4000) << qint64(4000) << true;
        QTest::newRow("told of more than there is") << qint64(4000) << qint64(6000) << qint64(7000) << false;
    }

    void keptBytesAreHashedAsTheBodyGrows()
    {
        QFETCH(qint64, kept);
        QFETCH(qint64, end);
        QFETCH(qint64, told);
        QFETCH(bool, digest);
        QTemporaryDir folder;
        leaveABreak(folder.path(), kept, PackageFacts{location, "\"v\"", body.size(), {}});
        PartialDownload partial(folder.path());
        QCOMPARE(partial.claim(), PartialDownload::Claim::claimed);
        QVERIFY(partial.continuationFor(location));

        const std::unique_ptr<FileHasher> hasher = partial.hashFromStart(kept, [] {});
        QVERIFY(partial.continueAfter(kept));
        for (qint64 at = kept; at < end; at += 500) { // in pieces, as a body arrives
            QVERIFY(partial.write(body.constData() + at, qMin<qint64>(500, end - at)));
            hasher->extend(qMin<qint64>(at + 500, end));
        }
        hasher->endAt(told);
        WAIT_UNTIL(hasher->progress().ended, std::chrono::seconds(10), QStringLiteral("the hash's end"));

        QCOMPARE(hasher->digest().has_value(), digest);
        if (digest)
            QCOMPARE(*hasher->digest(), QCryptographicHash::hash(body.left(end), QCryptographicHash::Sha256));
    }

    // Kept bytes changed behind the run's back between its look and its continuing are refused.
    void keptBytesThatChangedAreNotContinued()
    {
        QTemporaryDir folder;
        leaveABreak(folder.path(), 4000, PackageFacts{location, "\"v\"", body.size(), {}});
        PartialDownload partial(folder.path());
        QCOMPARE(partial.claim(), PartialDownload::Claim::claimed);
        QVERIFY(partial.continuationFor(location));
        QVERIFY(::truncate(QFile::encodeName(folder.filePath(partialName)).constData(), 3000) == 0);
        QVERIFY(!partial.continueAfter(4000));
        QCOMPARE(partial.errorString(), QStringLiteral("Die Teildatei wurde während des Downloads verändert."));
    }

    // The two names are the program's own: what lies there is never written through, never
    // waited on; it is removed and the download starts over, unless it is a folder with content.
    void oddItemsAtThePartialsNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<OddItem>("put");
        QTest::addColumn<bool>("inTheWay");

        const OddItem linkOutside = [this](const QString &path) {
            QVERIFY(QFile::link(outside.filePath("file"), path));
        };
        const OddItem fifo = [](const QString &path) { QCOMPARE(::mkfifo(QFile::encodeName(path), 0600), 0); };
        const OddItem emptyFolder = [](const QString &path) { QVERIFY(QDir().mkdir(path)); };
        const OddItem fullFolder = [](const QString &path) {
            QVERIFY(QDir().mkdir(path));
            writeFile(path + "/inside", "kept");
        };
        // With facts that vouch for it, a download would append to the link's target.
        const OddItem linkWithFacts = [linkOutside](const QString &path) {
            linkOutside(path);
            writeFile(QFileInfo(path).dir().filePath(factsName), "{\"location\":\"" + location.toEncoded()
                                                                     + "\",\"validator\":\"\\\"v\\\"\",\"total\":\""
                                                                     + QByteArray::number(body.size()) + "\"}");
        };
        QTest::newRow("link at the partial, with facts") << partialName << linkWithFacts << false;
        QTest::newRow("link at the facts") << factsName << linkOutside << false;
        QTest::newRow("FIFO at the partial") << partialName << fifo << false;
        QTest::newRow("FIFO at the facts") << factsName << fifo << false;
        QTest::newRow("empty folder at the partial") << partialName << emptyFolder << false;
        QTest::newRow("empty folder at the facts") << factsName << emptyFolder << false;
        if (::geteuid() == 0) { // only root can give a file to another user
            const OddItem othersWithFacts = [linkWithFacts](const QString &path) {
                linkWithFacts(path);
                QVERIFY(QFile::remove(path));
                writeFile(path, body.left(1000));
                QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            };
            QTest::newRow("another user's partial, with facts") << partialName << othersWithFacts << false;
        }
        QTest::newRow("folder with content at the partial") << partialName << fullFolder << true;
        QTest::newRow("folder with content at the facts") << factsName << fullFolder << true;
    }

    void oddItemsAtThePartialsNames()
    {
        QFETCH(QString, name);
        QFETCH(OddItem, put);
        QFETCH(bool, inTheWay);
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("zandorup_client.pkg"));
        writeFile(target, "an earlier package");
        writeFile(outside.filePath("file"), "outside");
        const auto cleanUp = qScopeGuard([this] { QFile::remove(outside.filePath("file")); });
        const QString path = folder.filePath(name);
        put(path);

        PartialDownload partial(folder.path());
        const PartialDownload::Claim claim = partial.claim();

        QCOMPARE(fileContents(outside.filePath("file")), QByteArray("outside"));
        if (inTheWay) {
            QCOMPARE(claim, PartialDownload::Claim::failed);
            QCOMPARE(partial.errorString(),
                     QStringLiteral("Der Ordner „%1“ ist im Weg. Bitte entfernen Sie ihn und versuchen Sie es erneut.")
                         .arg(path));
            QCOMPARE(fileContents(path + "/inside"), QByteArray("kept"));
            QCOMPARE(fileContents(target), QByteArray("an earlier package"));
            return;
        }
        QCOMPARE(claim, PartialDownload::Claim::claimed);
        QVERIFY(!partial.continuationFor(location)); // started over
        QVERIFY(partial.startOver(PackageFacts{location, "\"v\"", body.size(), {}}));
        QVERIFY(partial.write(body.constData(), body.size()));
        QVERIFY(partial.placeAt(target));
        QCOMPARE(fileContents(outside.filePath("file")), QByteArray("outside"));
        QCOMPARE(fileContents(target), body);
        QCOMPARE(entries(folder.path()), QStringList{"zandorup_client.pkg"});
    }
};

INSTALLHELPER_TEST_MAIN(QCoreApplication, PartialDownloadTest)
#include "tst_partial_download.moc"
