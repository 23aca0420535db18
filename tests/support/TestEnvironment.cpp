#include "TestEnvironment.h"

#include "TestHttpsServer.h"
#include "workflow/InstallerViewModel.h"

#include <QDir>
#include <QFile>
#include <QTest>

StandInChecker::StandInChecker(const QString &script)
    : scriptPath(TestHttpsServer::fixture(QStringLiteral("checkers/") + script))
{
    qputenv("STANDIN_ARGUMENTS", scratch.filePath(QStringLiteral("arguments")).toUtf8());
    report(acceptedReport());
}

StandInChecker::~StandInChecker()
{
    qunsetenv("STANDIN_ARGUMENTS");
    qunsetenv("STANDIN_REPORT");
    qunsetenv("STANDIN_STATUS");
}

void StandInChecker::report(const QByteArray &text, int exitStatus)
{
    const QString reportPath = scratch.filePath(QStringLiteral("report"));
    QFile file(reportPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write the stand-in checker's report");
    qputenv("STANDIN_REPORT", reportPath.toUtf8());
    qputenv("STANDIN_STATUS", QByteArray::number(exitStatus));
}

QStringList StandInChecker::arguments() const
{
    QByteArray recorded = fileContents(scratch.filePath(QStringLiteral("arguments")));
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
    environment.session.extraCaCertificates = TestHttpsServer::fixture(QStringLiteral("ca.pem"));
    environment.downloadFolders = [downloads] { return QStringList{downloads}; };
    environment.signatureChecker = checker;
    environment.expectedTeamID = QStringLiteral("ABCDE12345");
    environment.openPackage = [](const QUrl &) { return true; };
    return environment;
}

InstallerEnvironment TestPlace::environment(const QUrl &location, const QString &checker)
{
    InstallerEnvironment environment = localEnvironment(location, downloads(), checker);
    environment.openPackage = [this](const QUrl &package) {
        opened << package;
        return openAnswer;
    };
    return environment;
}

PhaseRecorder::PhaseRecorder(InstallerViewModel &model) : model(model)
{
    connect(&model, &InstallerViewModel::phaseChanged, this, [this] { phases << this->model.phase(); });
}

bool PhaseRecorder::waitForRunEnd(int milliseconds)
{
    return QTest::qWaitFor([this] { return !model.isRunActive(); }, milliseconds);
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
