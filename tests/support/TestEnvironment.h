#pragma once

#include "shared/InstallPhase.h"
#include "workflow/InstallerEnvironment.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <memory>

class InstallerViewModel;

// A stand-in for the platform's package-signature checker: a copy of one of the scripts in
// fixtures/checkers in a scratch folder of its own, told by the files beside it what report to
// print and with which status to exit, and where it records the arguments it was started with.
// Nothing of it is process-wide, so several can exist at once.
class StandInChecker {
public:
    explicit StandInChecker(const QString &script = QStringLiteral("report.sh"));

    void report(const QByteArray &text, int exitStatus = 0);
    // A further setting the script reads from a file of that name beside it.
    void set(const QString &setting, const QByteArray &value);
    QString path() const { return scriptPath; }
    // A file beside the script: what it writes (its process ID, ...), or a setting.
    QString file(const QString &name) const { return scratch.filePath(name); }
    QStringList arguments() const;
    // From now on the script keeps a copy of every package it judges; they are listed here.
    void keepJudgedPackages();
    QList<QByteArray> judgedPackages() const;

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
    // Waits (turning the event loop) until the run has ended; fails the test when it does not.
    bool waitForRunEnd(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    InstallerViewModel &model;
};

// Readable lists of phases for comparisons.
QStringList describe(const QList<InstallPhase> &phases);

// `size` bytes that begin as an installer package does ("xar!"), the rest random but the same
// for the same size.
QByteArray packageBytes(qsizetype size);

// A file's bytes; none when it cannot be read.
QByteArray fileContents(const QString &path);
// Writes a file whole, failing the running test when it cannot.
void writeFile(const QString &path, const QByteArray &contents);

// The lines a program of the tests wrote to its standard error, less the test platform's own
// remarks: what a program that ends cleanly leaves is an empty list.
QStringList complaintsIn(const QByteArray &standardError);
