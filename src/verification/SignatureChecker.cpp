#include "verification/SignatureChecker.h"

#include "verification/LeafSigner.h"

#include <QCoreApplication>
#include <QStringDecoder>

namespace {

const QString notarizationPhrase = QStringLiteral("Notarization: trusted by the Apple notary service");
const QString distributionPhrase = QStringLiteral("signed by a developer certificate issued by Apple for distribution");

QString decodedReport(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString() : text;
}

} // namespace

SignatureCheckerProcess::SignatureCheckerProcess(const QString &checker, const QString &packagePath, EndCallback onEnd)
    : onEnd(std::move(onEnd))
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    // The report stays in QProcess's buffer until the end: the child never blocks on a full
    // pipe, and the report has no size limit.
    connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(PlatformError(process.errorString()));
    });
    connect(&process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus exitStatus) {
        end(CheckerReport{decodedReport(process.readAll()), exitStatus == QProcess::NormalExit && exitCode == 0});
    });
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &SignatureCheckerProcess::stop);
    process.start(checker, {QStringLiteral("--check-signature"), packagePath}, QIODevice::ReadOnly);
}

SignatureCheckerProcess::~SignatureCheckerProcess()
{
    stop();
}

void SignatureCheckerProcess::end(CheckerOutcome outcome)
{
    if (!onEnd)
        return;
    const EndCallback callback = std::exchange(onEnd, nullptr);
    callback(std::move(outcome));
}

// Kills a checker that is still running and waits for it, so that no process is left behind
// and no outcome is reported any more.
void SignatureCheckerProcess::stop()
{
    onEnd = nullptr;
    disconnect(&process, nullptr, this, nullptr);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
    }
}

std::optional<QString> rejectionOf(const CheckerReport &report, const QString &expectedTeamID)
{
    const bool notarized = report.text.contains(notarizationPhrase);
    const bool distributed = notarized && report.text.contains(distributionPhrase);
    if (!report.exitedWithZero || !notarized || !distributed)
        return report.text.isEmpty() ? QStringLiteral("Unbekannter Fehler bei der Signaturprüfung.") : report.text;
    if (!leafSignerMatchesTeam(report.text, expectedTeamID))
        return QStringLiteral("Das Paket ist nicht von quorvant signiert (erwartete Team-ID ") + expectedTeamID
               + QStringLiteral(").\n\n") + report.text;
    return std::nullopt;
}
