// The facts kept about a package's bytes: their one encoding, which validators can vouch for
// bytes, and the files they are believed on.

#include "TestEnvironment.h"
#include "TestMain.h"
#include "download/files/PackageFacts.h"
#include "download/files/StoredPackage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks three things in turn: that package facts survive encoding and decoding whole or are
// refused, which ETag and date combinations yield a validator, and when facts written on a file
// still count for it. The first two feed tables of inputs to pure functions. The file tests write
// a body and its facts into a temporary folder, alter what lies under the name, then look again
// both by name and through an object opened beforehand. The constants here supply matching facts
// from which the rows deviate.
const QUrl location(QStringLiteral("https://127.0.0.1:8443/downloads/zandorup_client_latest.pkg"));
// 1000 bytes in all: 4 of magic and 996 of filler. Rows that write the length out as 1000 or 999
// depend on this size.
const QByteArray body = "xar!" + QByteArray(996, 'p');
const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
// Built from the constants above, which are initialized in order of declaration within this file;
// moved above them, it would copy empty values.
const PackageFacts stored{location, "\"v\"", body.size(), digest};

// The facts as encoded, with one field replaced (or removed, for a null value).
QByteArray encodedWith(const PackageFacts &facts, const QString &field, const QJsonValue &value)
{
    // Goes through the real encoder, so the fields left alone stay valid and a refusal can only
    // come from the one that was altered.
    QJsonObject object = QJsonDocument::fromJson(encodedFacts(facts)).object();
    if (value.isNull())
        object.remove(field);
    else
        object.insert(field, value);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Something done to the stored package's name after its facts were written on it.
using Change = std::function<void(const QString &package)>;

} // namespace

// Needed before such values can be test columns, and placed outside the unnamed namespace because
// the macro specializes a Qt template.
Q_DECLARE_METATYPE(std::optional<PackageFacts>)
Q_DECLARE_METATYPE(Change)

class PackageFactsTest : public QObject {
    Q_OBJECT

private slots:
    // Facts are read back exactly as written, or not at all.
    void factsAreBelievedOnlyWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<PackageFacts>>("expected");
        // An empty digest marks facts of a partial, whose full body has not been hashed yet.
        const PackageFacts partial{location, "Wed, 16 Dec 2026 12:00:00 GMT", 1000, {}};
        // 2^53 + 1 is 9007199254740993, which a double rounds to 9007199254740992; the length must
        // come back without that loss.
        const PackageFacts huge{location, "\"v\"", (qint64(1) << 53) + 1, digest};
        QTest::newRow("a stored package's") << encodedFacts(stored) << std::optional(stored);
        QTest::newRow("a partial's, dated") << encodedFacts(partial) << std::optional(partial);
        QTest::newRow("beyond a double's precision") << encodedFacts(huge) << std::optional(huge);
        // Here the length is called "total" and there is no digest field; it must still decode to
        // the same facts as the partial above.
        QTest::newRow("a partial kept by an earlier version")
            << QByteArray(R"({"location":"https://127.0.0.1:8443/downloads/zandorup_client_latest.pkg",)"
                          R"("total":"1000","validator":"Wed, 16 Dec 2026 12:00:00 GMT"})")
            << std::optional(partial);
        QTest::newRow("garbled") << QByteArray("{\"x") << std::optional<PackageFacts>();
        QTest::newRow("cut short") << encodedFacts(stored).chopped(3) << std::optional<PackageFacts>();
        QTest::newRow("no location") << encodedWith(stored, "location", QJsonValue()) << std::optional<PackageFacts>();
        QTest::newRow("a length that is no number")
            << encodedWith(stored, "length", "zehn") << std::optional<PackageFacts>();
        QTest::newRow("a negative length") << encodedWith(stored, "length", "-1") << std::optional<PackageFacts>();
        // 1000 is the right length, so the JSON type alone is the reason for refusal: lengths are
        // accepted as strings of digits.
        QTest::newRow("a length as a JSON number")
            << encodedWith(stored, "length", 1000) << std::optional<PackageFacts>();
        QTest::newRow("a weak validator")
            << encodedWith(stored, "validator", "W/\"v\"") << std::optional<PackageFacts>();
        // Copied into a request as it stands, the CR LF would end the header and start a second
        // one.
        QTest::newRow("a validator that adds a header line")
            << encodedWith(stored, "validator", "\"v\"\r\nX-Other: 1") << std::optional<PackageFacts>();
        // Still valid hex, but 62 digits instead of 64, so 31 bytes where SHA-256 has 32.
        QTest::newRow("a digest cut short")
            << encodedWith(stored, "sha256", QString::fromLatin1(digest.toHex().chopped(2)))
            << std::optional<PackageFacts>();
        // The right count of characters, so a length check on the text is not enough.
        // QByteArray::fromHex skips invalid characters and would return an empty digest, which is
        // how a partial's facts look.
        QTest::newRow("a digest that is no hex")
            << encodedWith(stored, "sha256", QString(64, QLatin1Char('z'))) << std::optional<PackageFacts>();
    }

    void factsAreBelievedOnlyWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<PackageFacts>, expected);
        QCOMPARE(decodedFacts(bytes), expected);
    }

    // Which validators can vouch for bytes (RFC 9110 §8.8.2.2 for Last-Modified).
    void strongValidators_data()
    {
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<QByteArray>("expected"); // empty: none
        const QByteArray noon = "Wed, 16 Dec 2026 12:00:00 GMT";
        const QByteArray second = "Wed, 16 Dec 2026 12:00:01 GMT";
        // Equal dates yield no validator by themselves, as a later row shows, so this result can
        // only come from the ETag.
        QTest::newRow("strong ETag") << QByteArray("\"a\"") << noon << noon << QByteArray("\"a\"");
        // These dates alone would yield noon, as in the row without an ETag. An ETag that is
        // present but unusable therefore rules out the fallback to Last-Modified.
        QTest::newRow("weak ETag, even with Last-Modified") << QByteArray("W/\"a\"") << noon << second << QByteArray();
        QTest::newRow("unquoted ETag, even with Last-Modified") << QByteArray("a") << noon << second << QByteArray();
        QTest::newRow("ETag with a quote inside") << QByteArray("\"a\"b\"") << noon << second << QByteArray();
        QTest::newRow("Last-Modified a second before Date") << QByteArray() << noon << second << noon;
        // HTTP dates count whole seconds, so a file modified at 12:00:00 and served at 12:00:00
        // could change again within that second under the same date.
        QTest::newRow("Last-Modified equal to Date") << QByteArray() << noon << noon << QByteArray();
        QTest::newRow("Last-Modified after Date") << QByteArray() << second << noon << QByteArray();
        QTest::newRow("Last-Modified without Date") << QByteArray() << noon << QByteArray() << QByteArray();
        QTest::newRow("Last-Modified not a date") << QByteArray() << QByteArray("gestern") << second << QByteArray();
        QTest::newRow("nothing") << QByteArray() << QByteArray() << noon << QByteArray();
    }

    void strongValidators()
    {
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, lastModified);
        QFETCH(QByteArray, date);
        QFETCH(QByteArray, expected);
        QCOMPARE(strongValidator(etag, lastModified, date).value_or(QByteArray()), expected);
    }

    // The facts belong to the file they were written on, while it is the program's own and
    // still under the name: another file put there, a link, a second name of it or one swapped
    // in after it was opened is not taken for the stored package.
    void factsBelongToTheirOwnFile_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("stillTheStoredPackage");
        QTest::newRow("untouched") << Change([](const QString &) {}) << true;
        // The new file is written while the old one still exists, so the two are surely distinct
        // files. Its bytes match the digest, but the facts stayed with the old file.
        QTest::newRow("the same bytes in another file") << Change([](const QString &package) {
            writeFile(package + ".other", body);
            QVERIFY(QFile::remove(package));
            QVERIFY(QFile::rename(package + ".other", package));
        }) << false;
        // QFile::link makes a symbolic link here. Following it would reach the original file with
        // its bytes and facts intact, so the link itself has to be noticed.
        QTest::newRow("a link to it under the name") << Change([](const QString &package) {
            QVERIFY(QFile::rename(package, package + ".real"));
            QVERIFY(QFile::link(package + ".real", package));
        }) << false;
        // A hard link leaves the name, bytes and facts as they were; what changes is the file's
        // link count, from 1 to 2.
        QTest::newRow("a second name of it") << Change([](const QString &package) {
            QCOMPARE(::link(QFile::encodeName(package).constData(), QFile::encodeName(package + ".2").constData()), 0);
        }) << false;
        // A plain blocking open for reading would wait here for a writer, so this row also shows
        // that the checks return at all.
        QTest::newRow("a FIFO under the name") << Change([](const QString &package) {
            QVERIFY(QFile::remove(package));
            QCOMPARE(::mkfifo(QFile::encodeName(package).constData(), 0600), 0);
        }) << false;
    }

    void factsBelongToTheirOwnFile()
    {
        QFETCH(Change, change);
        QFETCH(bool, stillTheStoredPackage);
        QTemporaryDir folder;
        const QString package = folder.filePath(QStringLiteral("zandorup_client.pkg"));
        writeFile(package, body);
        if (!keepFacts(package, stored))
            QSKIP("this volume keeps no extended attributes");
        // Opened before the change and kept across it, so that the last checks can ask an object
        // whose file was swapped afterwards.
        const std::optional<StoredPackage> opened = StoredPackage::open(package);
        QVERIFY(opened);
        QCOMPARE(opened->facts(), stored);

        change(package);

        QCOMPARE(factsOf(package).has_value(), stillTheStoredPackage);
        QCOMPARE(StoredPackage::open(package).has_value(), stillTheStoredPackage);
        // The digest is the right one in every row, so a refusal must come from looking at the
        // name again at this moment, not from comparing hashes.
        QCOMPARE(opened->confirmedBy(digest), stillTheStoredPackage);
        QVERIFY(!opened->confirmedBy(QCryptographicHash::hash("other bytes", QCryptographicHash::Sha256)));
    }

    // Facts of another length than the file's, or without the digest, are not a stored package's.
    void factsMustDescribeTheWholeFile()
    {
        QTemporaryDir folder;
        const QString package = folder.filePath(QStringLiteral("zandorup_client.pkg"));
        writeFile(package, body);
        // One byte less than the file's 1000, with everything else correct.
        if (!keepFacts(package, PackageFacts{location, "\"v\"", 999, digest}))
            QSKIP("this volume keeps no extended attributes");
        QVERIFY(!StoredPackage::open(package));
        // Replaces the facts on the same file with ones of the right length, leaving the missing
        // digest as the only ground for refusal. The first write succeeded, so a failure here is
        // an error and no longer a reason to skip.
        QVERIFY(keepFacts(package, PackageFacts{location, "\"v\"", body.size(), {}}));
        QVERIFY(!factsOf(package));
        QVERIFY(!StoredPackage::open(package));
    }
};

INSTALLHELPER_TEST_MAIN(QCoreApplication, PackageFactsTest)
#include "tst_package_facts.moc"
