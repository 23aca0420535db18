// The signature check: the checker run as a child process with exactly two arguments and no
// shell, its report judged (the signer, notarization, the team), reports too long or cut inside
// a character, a checker that cannot start, and on a Mac the system's own checker refusing
// packages no trusted signer made.

#include "TestEnvironment.h"
#include "TestHttpsServer.h"
#include "TestMain.h"
#include "Wait.h"
#include "shared/InstallerError.h"
#include "ui/GermanPlatformTexts.h"
#include "verification/LeafSigner.h"
#include "verification/SignatureChecker.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The team passed as the expected one wherever a report is judged here. The leaf line below
// carries it, and rows that must fail name ZZZZZ99999 or the same letters in lower case instead.
const QString team = QStringLiteral("ABCDE12345");
// Both phrases must stand in a report for it to pass. Each line ends with a line feed, so a chain
// entry can be appended directly and still begin a line of its own.
const QString phrases = QStringLiteral("   Status: signed by a developer certificate issued by Apple for distribution\n"
                                       "   Notarization: trusted by the Apple notary service\n");
const QString leaf = QStringLiteral("    1. Developer ID Installer: quorvant GmbH (ABCDE12345)\n");
// What a mismatch message puts ahead of the report. The report then follows unchanged, so the
// expected text is this head plus the exact input.
const QString mismatchHead =
    QStringLiteral("Das Paket ist nicht von quorvant signiert (erwartete Team-ID ABCDE12345).\n\n");
// The message for a rejected report that is empty, where showing the report itself would leave the
// user with no text.
const QString fallback = QStringLiteral("Unbekannter Fehler bei der Signaturprüfung.");

// Runs the checker and turns the event loop until it has ended; throws the platform's error
// when it cannot start. A checker that does not end fails the test (and reports nothing).
CheckerReport runSignatureChecker(const QString &checker, const QString &packagePath)
{
    // Declared before the process, and so destroyed after it: the callback writes here through a
    // reference, which must stay valid for as long as the process object exists.
    std::optional<CheckerOutcome> outcome;
    SignatureCheckerProcess process(checker, packagePath, std::chrono::minutes(2),
                                    [&outcome](CheckerOutcome end) { outcome = std::move(end); });
    // Leaving here also keeps the empty optional from being dereferenced below. The returned
    // report is empty and without status 0, which the judgement rejects.
    if (!waitUntil([&outcome] { return outcome.has_value(); }, std::chrono::seconds(120),
                   QStringLiteral("the checker's end")))
        return {QString(), false};
    // The outcome holds either a platform error or a report. Throwing the error lets a test catch
    // a failed start as an exception, while the other tests work with a plain report.
    if (const auto *error = std::get_if<PlatformError>(&*outcome))
        throw *error;
    return std::get<CheckerReport>(*outcome);
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data has added.
// A failed check returns from the slot at once, so later lines may rely on earlier checks.
class Verification : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. The rows for a checker that cannot start compare German reasons
    // word for word, so the texts must be installed first; if this check fails, Qt Test runs none
    // of the tests.
    void initTestCase()
    {
        QVERIFY(installGermanPlatformTexts(*QCoreApplication::instance())); // as the program does at start
    }

    // The rows pin down which line is the leaf, namely the first that starts with "1. " and has
    // something after it, and what that line must look like: the installer prefix at its start and
    // the team in parentheses at its very end.
    void leafSigner_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("matches");

        const QString ok = QStringLiteral("1. Developer ID Installer: quorvant GmbH (ABCDE12345)");
        QTest::newRow("plain leaf line") << ok << true;
        QTest::newRow("indented by blanks and tabs, trailing blanks") << "  \t" + ok + " \t " << true;
        // These are Unicode space separators, so stripping only ASCII blanks and tabs would leave
        // them in front of the "1." and behind the parenthesis.
        QTest::newRow("no-break spaces and other space separators around it")
            << QStringLiteral("\u00A0\u2003") + ok + QStringLiteral("\u00A0\u3000") << true;
        // The leaf is the third line, after a heading and an empty line. A carriage return left at
        // its end must not hide the closing parenthesis.
        QTest::newRow("CR LF line ends") << "Kopf\r\n\r\n" + ok + "\r\n2. Developer ID Certification Authority\r\n"
                                         << true;
        QTest::newRow("every line break character")
            << QStringLiteral("a\u000Bb\u000Cc\u0085d\u2028e\u2029f\r") + ok << true;
        QTest::newRow("no holder name") << QStringLiteral("1. Developer ID Installer: (ABCDE12345)") << true;
        QTest::newRow("holder name against the parenthesis")
            << QStringLiteral("1. Developer ID Installer: quorvant(ABCDE12345)") << true;
        QTest::newRow("empty text") << QString() << false;
        QTest::newRow("line ends and whitespace only") << QStringLiteral("\n \t\r\n\u00A0\n") << false;
        QTest::newRow("no chain entry") << QStringLiteral("Developer ID Installer: quorvant (ABCDE12345)") << false;
        // The second line would match on its own, but the first entry already names another team
        // and settles the answer.
        QTest::newRow("only the first entry counts")
            << QStringLiteral("1. Developer ID Installer: quorvant (ZZZZZ99999)\n") + ok << false;
        QTest::newRow("1. without the blank")
            << QStringLiteral("1.Developer ID Installer: quorvant (ABCDE12345)") << false;
        // "1. " does occur in this line, at its second character, so the number has to be matched
        // at the start of the line and not searched for within it.
        QTest::newRow("a longer number") << QStringLiteral("11. Developer ID Installer: quorvant (ABCDE12345)")
                                         << false;
        QTest::newRow("a line of 1. alone is no entry, the next one counts") << QStringLiteral("1. \n") + ok << true;
        // Apple issues separate certificates for applications and for installer packages. The
        // right team on the wrong kind of certificate is therefore no match.
        QTest::newRow("application certificate of the team")
            << QStringLiteral("1. Developer ID Application: quorvant GmbH (ABCDE12345)") << false;
        QTest::newRow("prefix in other case")
            << QStringLiteral("1. developer id installer: quorvant (ABCDE12345)") << false;
        QTest::newRow("team in other case")
            << QStringLiteral("1. Developer ID Installer: quorvant (abcde12345)") << false;
        // The team appears three times, in a free line, as the holder's name and on the second
        // entry, but never in the parentheses that end the leaf. Those hold ZZZZZ99999, so a plain
        // search for the team would answer wrongly.
        QTest::newRow("team named elsewhere, other team on the leaf")
            << QStringLiteral("Team ABCDE12345\n1. Developer ID Installer: ABCDE12345 Ltd (ZZZZZ99999)\n"
                              "2. Developer ID Installer: quorvant (ABCDE12345)")
            << false;
        QTest::newRow("text after the parenthesis") << ok + "." << false;
        QTest::newRow("word after the parenthesis") << ok + " extra" << false;
        // The leaf ends at the line break and so names no team. The next line is not joined to it,
        // although it holds the right one.
        QTest::newRow("a line break inside the leaf line")
            << QStringLiteral("1. Developer ID Installer: quorvant\n(ABCDE12345)") << false;
    }

    void leafSigner()
    {
        QFETCH(QString, report);
        QFETCH(bool, matches);
        QCOMPARE(leafSignerMatchesTeam(report, team), matches);
    }

    // The rows fix the order of the judgement: the exit status and the two phrases come before the
    // leaf. A failure of the former shows the report alone, a wrong leaf shows the mismatch head
    // and the report, and an empty report shows the fallback.
    void judgement_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("exitedWithZero");
        QTest::addColumn<QString>("rejection"); // null: passes

        const QString good = phrases + leaf;
        QTest::newRow("passes") << good << true << QString();
        QTest::newRow("phrases in either order, anywhere")
            << leaf
                   + "x Notarization: trusted by the Apple notary service y\n"
                     "signed by a developer certificate issued by Apple for distribution"
            << true << QString();
        // This is the text that passes in the first row, so the status alone causes the rejection.
        QTest::newRow("exit status not 0 wins over everything") << good << false << good;
        QTest::newRow("not notarized, leaf wrong too: the report, not the mismatch")
            << QStringLiteral("signed by a developer certificate issued by Apple for distribution\n1. x") << true
            << QStringLiteral("signed by a developer certificate issued by Apple for distribution\n1. x");
        QTest::newRow("not distributed") << QStringLiteral("Notarization: trusted by the Apple notary service\n") + leaf
                                         << true
                                         << QStringLiteral("Notarization: trusted by the Apple notary service\n")
                                                + leaf;
        // section() takes the first line of the phrases without its line feed, which is added
        // back. The signing phrase and the leaf are thus intact, and the split notarization phrase
        // is the only cause of the rejection.
        QTest::newRow("a phrase broken by a line end does not count")
            << QStringLiteral("Notarization: trusted by the Apple\nnotary service\n") + phrases.section('\n', 0, 0)
                   + "\n" + leaf
            << true
            << QStringLiteral("Notarization: trusted by the Apple\nnotary service\n") + phrases.section('\n', 0, 0)
                   + "\n" + leaf;
        QTest::newRow("empty report, status 0") << QString() << true << fallback;
        QTest::newRow("empty report, status not 0") << QString() << false << fallback;
        // Only a report of no characters gets the fallback. One made of whitespace is shown as it
        // is, so the test for emptiness must not trim.
        QTest::newRow("a single line feed is a report of its own")
            << QStringLiteral("\n") << false << QStringLiteral("\n");
        QTest::newRow("no chain entry: mismatch, report appended untrimmed") << phrases + "\n"
                                                                             << true << mismatchHead + phrases + "\n";
        QTest::newRow("application certificate: mismatch")
            << phrases + "1. Developer ID Application: quorvant (ABCDE12345)\n"
            << true << mismatchHead + phrases + "1. Developer ID Application: quorvant (ABCDE12345)\n";
    }

    void judgement()
    {
        QFETCH(QString, report);
        QFETCH(bool, exitedWithZero);
        QFETCH(QString, rejection);

        // An empty optional means that the package passes; otherwise it holds the message for the
        // user.
        const std::optional<QString> verdict = rejectionOf({report, exitedWithZero}, team);
        // Passing rows carry a null string, so isNull() is the question to ask here: isEmpty()
        // would also take an empty message for a pass.
        QCOMPARE(verdict.has_value(), !rejection.isNull());
        if (verdict)
            QCOMPARE(*verdict, rejection);
    }

    // The checker process: its arguments, its merged output, its end.
    void checkerReceivesExactlyTwoArgumentsWithoutShell()
    {
        StandInChecker checker;
        // A shell would split this name at its blanks, expand $HOME, strip the quotes and end the
        // command at the semicolon. The path arrives unchanged only if it is handed over as a
        // single argument. The file itself is never created.
        const QString package =
            QDir::temp().filePath(QStringLiteral("Paket mit \"Anführungszeichen\" 'und' $HOME ; Ä.pkg"));
        const CheckerReport report = runSignatureChecker(checker.path(), package);
        // Comparing the whole list also catches an additional argument, not just a damaged path.
        QCOMPARE(checker.arguments(), (QStringList{QStringLiteral("--check-signature"), package}));
        QCOMPARE(report.text.toUtf8(), StandInChecker::acceptedReport());
        QVERIFY(report.exitedWithZero);
    }

    void checkerOutcomes_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<int>("status");
        // Null and empty differ in this column: QString() stands for the printed bytes decoded,
        // while QStringLiteral("") demands a report without text.
        QTest::addColumn<QString>("expectedText"); // null: the printed report itself
        QTest::addColumn<bool>("exitedWithZero");

        const QByteArray accepted = StandInChecker::acceptedReport();
        QTest::newRow("status 0") << "report.sh" << accepted << 0 << QString() << true;
        QTest::newRow("status 1") << "report.sh" << accepted << 1 << QString() << false;
        QTest::newRow("status 255") << "report.sh" << accepted << 255 << QString() << false;
        QTest::newRow("standard error joins standard output") << "split.sh" << accepted << 0 << QString() << true;
        // The bytes FF and FE occur nowhere in valid UTF-8. The whole text is given up instead of
        // being shown with replacement characters, yet the exit status is still reported as 0. The
        // judgement turns such a report into the fallback message.
        QTest::newRow("invalid UTF-8 makes the report empty")
            << "report.sh" << accepted + "\xff\xfe" << 0 << QStringLiteral("") << true;
        // C3 opens a two-byte character whose second byte never comes. Here the checker's own
        // output ends that way, unlike a report cut at the limit, where only the broken character
        // is dropped.
        QTest::newRow("truncated UTF-8 sequence at the end is invalid")
            << "report.sh" << accepted + "\xc3" << 0 << QStringLiteral("") << true;
        // The status column says 0, but a process ended by a signal did not exit by itself and
        // must not count as successful.
        QTest::newRow("killed by a signal has no status 0") << "killed.sh" << accepted << 0 << QString() << false;
    }

    void checkerOutcomes()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, printed);
        QFETCH(int, status);
        QFETCH(QString, expectedText);
        QFETCH(bool, exitedWithZero);

        StandInChecker checker(script);
        // What the checker prints and returns has to be set before it is started.
        checker.report(printed, status);
        const CheckerReport report = runSignatureChecker(checker.path(), QStringLiteral("/nonexistent.pkg"));
        QCOMPARE(report.text, expectedText.isNull() ? QString::fromUtf8(printed) : expectedText);
        QCOMPARE(report.exitedWithZero, exitedWithZero);
    }

    // A broken checker that writes 50 MB: the report is kept up to the limit and refused; the
    // message shows its start and says how much was left out.
    void anOverlongReportIsCutAndRefused()
    {
        StandInChecker checker(QStringLiteral("large.sh"));
        const CheckerReport report = runSignatureChecker(checker.path(), QStringLiteral("/nonexistent.pkg"));
        const qint64 written = 50'000'000 + StandInChecker::acceptedReport().size();
        QCOMPARE(report.text.toUtf8().size(), checkerReportLimit);
        // The kept and the omitted bytes add up to what was written, so nothing goes uncounted.
        QCOMPARE(report.omittedBytes, written - checkerReportLimit);
        QVERIFY(report.exitedWithZero);
        const std::optional<QString> rejection = rejectionOf(report, team);
        QVERIFY(rejection.has_value()); // though the accepted report stands at its end
        // This length is counted in characters, while the message counts bytes, which is why the
        // start is encoded again below before it is subtracted.
        const QString start = report.text.left(overlongReportShown);
        // The number in the message is larger than omittedBytes when less is shown than was kept:
        // it covers everything after the shown start. The German locale groups digits with dots,
        // so 1234567 reads 1.234.567.
        QCOMPARE(*rejection,
                 start
                     + QStringLiteral("\n\n[Der Bericht ist zu lang und wurde gekürzt: %1 weitere Bytes ausgelassen.]")
                           .arg(QLocale(QLocale::German).toString(written - start.toUtf8().size())));
    }

    // Cut inside a character, the kept part is still text: the broken character is dropped.
    void aReportCutInsideACharacterStaysText()
    {
        // With one byte fewer than the limit filled, C3 is the last byte kept and A4 the first one
        // left out.
        QByteArray printed(checkerReportLimit - 1, 'a');
        printed += "\xC3\xA4 und mehr"; // "ä" straddles the limit
        StandInChecker checker;
        checker.report(printed);
        const CheckerReport report = runSignatureChecker(checker.path(), QStringLiteral("/nonexistent.pkg"));
        QCOMPARE(report.text, QString(checkerReportLimit - 1, u'a'));
        // The dropped C3 is not counted as omitted, since it lay within the limit. The printed
        // bytes are limit - 1 + 11, so 10 are reported, while the text is one character shorter
        // than the limit.
        QCOMPARE(report.omittedBytes, qint64(printed.size()) - checkerReportLimit);
    }

    // On a Mac, scripts/test-macos.sh builds packages that the system's own checker must refuse
    // (unsigned, and signed by a throwaway certificate) and names their folder here.
    void theSystemCheckerRefusesPackagesOfNoTrustedSigner()
    {
        const QString folder = qEnvironmentVariable("REFUSED_PACKAGES");
        if (folder.isEmpty())
            QSKIP("needs a Mac's /usr/sbin/pkgutil and the packages scripts/test-macos.sh builds");
        // entryList() returns bare names, so each is joined with the folder again before it goes
        // to the checker.
        const QStringList packages = QDir(folder).entryList({QStringLiteral("*.pkg")}, QDir::Files);
        // The unsigned one always; the self-signed one where productsign took the throwaway identity.
        QVERIFY(!packages.isEmpty());
        for (const QString &name : packages) {
            const CheckerReport report =
                runSignatureChecker(QStringLiteral("/usr/sbin/pkgutil"), QDir(folder).filePath(name));
            // The comparison below tells the kinds of rejection apart: an empty report would give
            // the fallback, and a wrong leaf would put the mismatch head in front.
            const std::optional<QString> rejection = rejectionOf(report, team);
            QVERIFY2(rejection.has_value(), qPrintable(name));
            QCOMPARE(*rejection, report.text); // refused by the verdict: the real report is the message
            // The name in the report shows that the checker spoke about this very package.
            QVERIFY2(report.text.contains(name), qPrintable(report.text));
        }
    }

    // The checker is named, and the reason is German, with no C function in it.
    void checkerThatCannotStart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing"
                                 << "Die Datei oder das Verzeichnis konnte nicht gefunden werden";
        // On Unix, executing a folder fails with the same permission error as a file without the
        // execute bit. This row and the next expect different reasons, so the error code alone
        // cannot decide.
        QTest::newRow("a folder") << "folder"
                                  << "Ein Ordner ist im Weg";
        QTest::newRow("not executable") << "not executable"
                                        << "Zugriff verweigert";
        QTest::newRow("no program") << "no program"
                                    << "Die Datei ist kein ausführbares Programm";
    }

    void checkerThatCannotStart()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString checker = dir.filePath(QStringLiteral("checker"));
        // For "missing" nothing is created, so the path leads nowhere.
        if (kind == "folder")
            QVERIFY(QDir().mkdir(checker));
        if (kind == "not executable" || kind == "no program") {
            QFile file(checker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The literal is split because a hex escape takes in every hex digit that follows:
            // written in one piece, the E would become part of the escape.
            file.write("\x7f"
                       "ELF but nothing a system can start");
            file.close();
            // The two kinds have the same content and differ only in the execute bit. Without it
            // the start fails on permission; with it the system gets as far as the content and
            // finds no program there.
            QVERIFY(QFile::setPermissions(checker, kind == "no program"
                                                       ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       : QFile::ReadOwner | QFile::WriteOwner));
        }
        try {
            runSignatureChecker(checker, QStringLiteral("/nonexistent.pkg"));
            QFAIL("a checker that cannot start must raise the platform's error");
        } catch (const PlatformError &error) {
            // The whole message is compared, so any addition to the reason fails too. Passing both
            // values to one arg() call replaces them in a single pass, and a percent sign in the
            // path cannot be taken for a placeholder.
            QCOMPARE(error.localizedDescription(),
                     QStringLiteral("Der Paketprüfer „%1“ konnte nicht gestartet werden: %2").arg(checker, reason));
        }
    }
};

// These tests need an event loop but no window, so the core application is enough. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
INSTALLHELPER_TEST_MAIN(QCoreApplication, Verification)
#include "tst_verification.moc"
