/*
 * Builds the surroundings of a test run: a scripted checker, a temporary home and an environment
 * that joins them to the local test server. The checker is steered and observed through files in
 * its scratch folder, so each setting is a file write and each observation a file read. A test
 * place adds an opener that records its calls, and the recorder copies each phase as the view
 * model announces it. The remaining helpers make package bytes, read and write files and filter
 * error output.
 */
#include "TestEnvironment.h"

#include "TestHttpsServer.h"
#include "Wait.h"
#include "workflow/InstallerViewModel.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

StandInChecker::StandInChecker(const QString &script) : scriptPath(scratch.filePath(script))
{
    if (!QFile::copy(TestHttpsServer::fixture(QStringLiteral("checkers/") + script), scriptPath))
        qFatal("cannot copy the stand-in checker %s", qPrintable(script));
    // A checker that is given no other report accepts the package.
    report(acceptedReport());
}

void StandInChecker::report(const QByteArray &text, int exitStatus)
{
    set(QStringLiteral("report"), text);
    set(QStringLiteral("status"), QByteArray::number(exitStatus));
}

void StandInChecker::set(const QString &setting, const QByteArray &value)
{
    QFile file(scratch.filePath(setting));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(value) != value.size())
        qFatal("cannot write the stand-in checker's %s", qPrintable(setting));
}

void StandInChecker::keepJudgedPackages()
{
    // Without this folder judgedPackages() finds nothing and returns an empty list.
    QDir(scratch.path()).mkdir(QStringLiteral("judged"));
}

QList<QByteArray> StandInChecker::judgedPackages() const
{
    QList<QByteArray> packages;
    const QDir judged(scratch.filePath(QStringLiteral("judged")));
    // The listing is sorted by file name, so the packages come in that order.
    for (const QString &name : judged.entryList(QDir::Files))
        packages << fileContents(judged.filePath(name));
    return packages;
}

QStringList StandInChecker::arguments() const
{
    QByteArray recorded = fileContents(scratch.filePath(QStringLiteral("arguments")));
    // The recording ends each argument with a zero byte. Without the chop, "a\0b\0" would split
    // into "a", "b" and an extra empty argument.
    if (recorded.endsWith('\0'))
        recorded.chop(1);
    QStringList list;
    for (const QByteArray &argument : recorded.split('\0'))
        list << QString::fromUtf8(argument);
    return list;
}

QByteArray StandInChecker::acceptedReport()
{
    return fileContents(TestHttpsServer::fixture(QStringLiteral("accepted-report.txt")));
}

TestPlace::TestPlace()
{
    QDir(home.path()).mkdir(QStringLiteral("Downloads"));
}

QString TestPlace::downloads() const
{
    return home.filePath(QStringLiteral("Downloads"));
}

QString TestPlace::packagePath() const
{
    return QDir(downloads()).filePath(QStringLiteral("zandorup_client.pkg"));
}

InstallerEnvironment localEnvironment(const QUrl &location, const QString &downloads, const QString &checker)
{
    InstallerEnvironment environment;
    environment.downloadLocation = [location] { return location; };
    environment.session.extraCaCertificates = TestHttpsServer::certificate(QStringLiteral("ca.pem"));
    environment.session.downloadFolders = [downloads] { return QStringList{downloads}; };
    environment.signatureChecker = checker;
    environment.signatureCheckTimeLimit = std::chrono::seconds(60);
    environment.expectedTeamID = QStringLiteral("ABCDE12345");
    environment.openPackage = [](const QUrl &) { return true; };
    return environment;
}

InstallerEnvironment TestPlace::environment(const QUrl &location, const QString &checker)
{
    InstallerEnvironment environment = localEnvironment(location, downloads(), checker);
    // The opener holds a pointer to this place, which must therefore outlive the environment. The
    // answer is read at each call, so a test can change it after the environment is built.
    environment.openPackage = [this](const QUrl &package) {
        opened << package;
        return openAnswer;
    };
    return environment;
}

PhaseRecorder::PhaseRecorder(InstallerViewModel &model) : model(model)
{
    // The phase is copied while the signal is delivered, so a later change does not alter the
    // list. Phases announced before the recorder exists are not in it.
    connect(&model, &InstallerViewModel::phaseChanged, this, [this] { phases << this->model.phase(); });
}

bool PhaseRecorder::waitForRunEnd(std::chrono::milliseconds timeout)
{
    return waitUntil([this] { return !model.isRunActive(); }, timeout, QStringLiteral("the end of the run"));
}

QStringList describe(const QList<InstallPhase> &phases)
{
    QStringList out;
    for (const InstallPhase &phase : phases)
        out << describe(phase);
    return out;
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    // A failed check returns from this function only; the calling test goes on to its next
    // statement.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

QByteArray packageBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeding with the size makes equal sizes give equal bytes, so a test can build the expected
    // package again instead of keeping it.
    QRandomGenerator generator{quint32(size)};
    for (char &byte : bytes)
        byte = char(generator.generate());
    // The mark replaces the first four random bytes, which keeps the length: size 10 gives 4 + 6
    // bytes, and size 2 gives just "xa".
    return QByteArray("xar!").left(size) + bytes.mid(4);
}

QStringList complaintsIn(const QByteArray &standardError)
{
    QStringList complaints = QString::fromUtf8(standardError).split(u'\n', Qt::SkipEmptyParts);
    // The first remark is matched by its beginning because its line goes on; the second must be
    // the whole line.
    complaints.removeIf([](const QString &line) {
        return line.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))
               || line == QLatin1String("This plugin does not support propagateSizeHints()");
    });
    return complaints;
}
