#include "verification/SignatureChecker.h"

#include "verification/LeafSigner.h"
#include "workflow/InstallerError.h"

#include <QProcess>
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

CheckerReport runSignatureChecker(const QString &checker, const QString &packagePath)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(checker, {QStringLiteral("--check-signature"), packagePath}, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        throw PlatformError(process.errorString());
    // QProcess drains the pipe while it waits, so a child with a long report never blocks.
    process.waitForFinished(-1);
    const QByteArray bytes = process.readAll();
    return {decodedReport(bytes), process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0};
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
