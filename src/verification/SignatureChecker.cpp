#include "verification/SignatureChecker.h"

#include "verification/LeafSigner.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>

namespace {

const QString notarizationPhrase = QStringLiteral("Notarization: trusted by the Apple notary service");
const QString distributionPhrase = QStringLiteral("signed by a developer certificate issued by Apple for distribution");

// A report cut at the limit may end inside a character: that one is dropped, not judged invalid.
QString decodedReport(const QByteArray &bytes, bool cut)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        cut ? QStringDecoder::Flag::ConvertInitialBom
                            : QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString() : text;
}

} // namespace

SignatureCheckerProcess::SignatureCheckerProcess(const QString &checker, const QString &packagePath, EndCallback onEnd)
    : onEnd(std::move(onEnd))
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    // Read as it comes, so the child never blocks on a full pipe and memory stays bounded.
    connect(&process, &QProcess::readyReadStandardOutput, this, &SignatureCheckerProcess::drain);
    connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(PlatformError(process.errorString()));
    });
    connect(&process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus exitStatus) {
        drain();
        end(CheckerReport{decodedReport(report, omitted > 0), exitStatus == QProcess::NormalExit && exitCode == 0,
                          omitted});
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

void SignatureCheckerProcess::drain()
{
    const qint64 room = checkerReportLimit - report.size();
    if (room > 0)
        report += process.read(room);
    while (process.bytesAvailable() > 0)
        omitted += process.skip(process.bytesAvailable());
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
    const QString shown =
        report.text.isEmpty() ? QStringLiteral("Unbekannter Fehler bei der Signaturprüfung.") : report.text;
    if (report.omittedBytes > 0) {
        qsizetype length = std::min(report.text.size(), overlongReportShown);
        if (length > 0 && report.text.at(length - 1).isHighSurrogate())
            --length; // never half a character
        const QString start = report.text.left(length);
        const qint64 leftOut = report.text.toUtf8().size() - start.toUtf8().size() + report.omittedBytes;
        return (start.isEmpty() ? shown : start)
               + QStringLiteral("\n\n[Der Bericht ist zu lang und wurde gekürzt: %1 weitere Bytes ausgelassen.]")
                     .arg(QLocale(QLocale::German).toString(leftOut));
    }
    const bool notarized = report.text.contains(notarizationPhrase);
    const bool distributed = notarized && report.text.contains(distributionPhrase);
    if (!report.exitedWithZero || !notarized || !distributed)
        return shown;
    if (!leafSignerMatchesTeam(report.text, expectedTeamID))
        return QStringLiteral("Das Paket ist nicht von quorvant signiert (erwartete Team-ID ") + expectedTeamID
               + QStringLiteral(").\n\n") + report.text;
    return std::nullopt;
}
