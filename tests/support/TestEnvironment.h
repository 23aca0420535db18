#pragma once

#include "shared/InstallPhase.h"
#include "workflow/InstallerEnvironment.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class InstallerViewModel;

// A stand-in for the platform's package-signature checker: one of the scripts in
// fixtures/checkers, told through the environment (which the checker inherits) what report
// to print and with which status to exit. Records the arguments it was started with.
class StandInChecker {
public:
    explicit StandInChecker(const QString &script = QStringLiteral("report.sh"));
    ~StandInChecker();

    void report(const QByteArray &text, int exitStatus = 0);
    QString path() const { return scriptPath; }
    QStringList arguments() const;

    static QByteArray acceptedReport();

private:
    QTemporaryDir scratch;
    QString scriptPath;
};

// A run against a local test server: the test CA trusted, the package stored in `downloads`,
// the team the stand-in reports, and an opener that answers yes.
InstallerEnvironment localEnvironment(const QUrl &location, const QString &downloads, const QString &checker);

// Real folders for one run: a Downloads folder inside a fresh temporary home, and an opener
// that records what it is asked to open instead of starting the system installer.
class TestPlace {
public:
    TestPlace();

    QString downloads() const;
    QString packagePath() const;
    InstallerEnvironment environment(const QUrl &location, const QString &checker);

    QList<QUrl> opened;
    bool openAnswer = true;

private:
    QTemporaryDir home;
};

// Every phase a view model announces, in order.
class PhaseRecorder : public QObject {
public:
    explicit PhaseRecorder(InstallerViewModel &model);

    QList<InstallPhase> phases;
    // Waits (turning the event loop) until the run has ended.
    bool waitForRunEnd(int milliseconds = 20000);

private:
    InstallerViewModel &model;
};

// Readable lists of phases for comparisons.
QStringList describe(const QList<InstallPhase> &phases);

// A file's bytes; none when it cannot be read.
QByteArray fileContents(const QString &path);
