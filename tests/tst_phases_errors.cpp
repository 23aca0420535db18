// The phases and the workflow's own errors as values: what the user reads of each error, the
// platform's errors passed on unchanged, and when two phases are the same.

#include "shared/InstallPhase.h"
#include "shared/InstallerError.h"
#include "workflow/UserFacingDescription.h"

#include <QTest>

#include <limits>

// Checks two value types without a window, a download or an event loop: the workflow's errors
// turned into the text the user reads, and the equality of install phases. Qt Test calls each slot
// ending in _data first to fill a table, then runs the slot of the same name once for each row,
// which fetches the columns by their names. The rows share no state, so their order does not
// matter. A column's name and type must match in both slots, or the fetch fails at run time.
class PhasesAndErrors : public QObject {
    Q_OBJECT

private slots:
    void errorDescription_data()
    {
        // The kind travels as an int; errorDescription() compares it with the same casts to pick
        // the factory.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // Expected texts are UTF-8 bytes, so a differently encoded or decomposed umlaut would fail
        // the comparison.
        QTest::addColumn<QByteArray>("expectedUtf8");

        const int download = int(InstallerError::Kind::downloadFailed);
        const int verification = int(InstallerError::Kind::verificationFailed);
        const int launch = int(InstallerError::Kind::launchFailed);
        QTest::newRow("download, empty message keeps the trailing blank")
            << download << QString() << QByteArray("Download fehlgeschlagen: ");
        QTest::newRow("download, one line") << download << QStringLiteral("Server antwortete unerwartet.")
                                            << QByteArray("Download fehlgeschlagen: Server antwortete unerwartet.");
        QTest::newRow("download, leading blanks and final line feed kept")
            << download << QStringLiteral("  x\n") << QByteArray("Download fehlgeschlagen:   x\n");
        // The literal is split after \xbc because a hex escape takes every hex digit that follows:
        // the f of "fung" would otherwise become part of it.
        QTest::newRow("verification, empty message is the prefix alone") << verification << QString()
                                                                         << QByteArray("Die Signaturpr\xc3\xbc"
                                                                                       "fung ist fehlgeschlagen:\n");
        // The prefix ends in a line feed, so "eins\nzwei" starts on a line of its own: one line of
        // prefix and two of message.
        QTest::newRow("verification, two lines become three") << verification << QStringLiteral("eins\nzwei")
                                                              << QByteArray("Die Signaturpr\xc3\xbc"
                                                                            "fung ist fehlgeschlagen:\neins\nzwei");
        QTest::newRow("launch, message alone")
            << launch << QStringLiteral("Installer.app konnte nicht gestartet werden.")
            << QByteArray("Installer.app konnte nicht gestartet werden.");
    }

    void errorDescription()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QByteArray, expectedUtf8);

        // Any kind other than the first two falls through to launchFailed, so a new kind needs its
        // own branch here as well as its rows.
        const InstallerError error =
            kind == int(InstallerError::Kind::downloadFailed)       ? InstallerError::downloadFailed(message)
            : kind == int(InstallerError::Kind::verificationFailed) ? InstallerError::verificationFailed(message)
                                                                    : InstallerError::launchFailed(message);
        // message() gives back the bare text; only errorDescription() adds the prefix.
        QCOMPARE(error.message(), message);
        QCOMPARE(error.errorDescription().toUtf8(), expectedUtf8);
        QCOMPARE(userFacingDescription(std::make_exception_ptr(error)), error.errorDescription());
    }

    void platformErrorsReachTheUserUnchanged()
    {
        const QString text = QStringLiteral("Die Datei existiert bereits");
        QCOMPARE(userFacingDescription(std::make_exception_ptr(PlatformError(text))), text);
    }

    void phaseEquality_data()
    {
        QTest::addColumn<InstallPhase>("a");
        QTest::addColumn<InstallPhase>("b");
        QTest::addColumn<bool>("equal");

        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Both texts look the same, but ü is one code unit here and two below (u and U+0308), so a
        // plain QString comparison calls them different.
        const QString precomposed = QStringLiteral("Unbekannter Fehler bei der Signaturpr\u00FCfung.");
        const QString decomposed = QStringLiteral("Unbekannter Fehler bei der Signaturpru\u0308fung.");

        QTest::newRow("same progress") << InstallPhase::downloading(0.5) << InstallPhase::downloading(0.5) << true;
        QTest::newRow("other progress") << InstallPhase::downloading(0.5) << InstallPhase::downloading(0.25) << false;
        QTest::newRow("downloading vs verifying")
            << InstallPhase::downloading(0.5) << InstallPhase::verifying() << false;
        QTest::newRow("downloading vs failed") << InstallPhase::downloading(0.5) << InstallPhase::failed({}) << false;
        // The two zeros differ in their sign bit, so comparing the payload bytewise would fail
        // this row.
        QTest::newRow("0 equals -0") << InstallPhase::downloading(0.0) << InstallPhase::downloading(-0.0) << true;
        // Follows from comparing doubles with ==: even a copy of such a phase differs from it.
        QTest::newRow("NaN equals nothing")
            << InstallPhase::downloading(nan) << InstallPhase::downloading(nan) << false;
        QTest::newRow("canonically equivalent messages")
            << InstallPhase::failed(precomposed) << InstallPhase::failed(decomposed) << true;
        // Only canonical equivalence is forgiven: this row and the next two rule out trimming,
        // case folding and line-end conversion.
        QTest::newRow("trailing blank counts")
            << InstallPhase::failed(QStringLiteral("a")) << InstallPhase::failed(QStringLiteral("a ")) << false;
        QTest::newRow("case counts") << InstallPhase::failed(QStringLiteral("a"))
                                     << InstallPhase::failed(QStringLiteral("A")) << false;
        QTest::newRow("line ends count") << InstallPhase::failed(QStringLiteral("a\n"))
                                         << InstallPhase::failed(QStringLiteral("a\r\n")) << false;

        QTest::newRow("a new phase is idle") << InstallPhase() << InstallPhase::idle() << true;
        QTest::newRow("same kind without payload") << InstallPhase::done() << InstallPhase::done() << true;
        QTest::newRow("other kinds without payload") << InstallPhase::verifying() << InstallPhase::launching() << false;
        // A zero payload must not stand in for having none: the kind decides first.
        QTest::newRow("idle vs downloading 0") << InstallPhase::idle() << InstallPhase::downloading(0) << false;
    }

    void phaseEquality()
    {
        QFETCH(InstallPhase, a);
        QFETCH(InstallPhase, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
        // Asked in both orders, so an operator that looks at only one side's kind or payload is
        // caught.
        QCOMPARE(b == a, equal);
    }
};

// Creates no application object, so nothing tested here may depend on one.
QTEST_APPLESS_MAIN(PhasesAndErrors)
#include "tst_phases_errors.moc"
