#include "verification/SignatureChecker.h"

#include "verification/CheckerTexts.h"
#include "verification/LeafSigner.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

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

// Why a checker did not start, as an error number: Qt says only which C function failed.
int startFailure(const QString &checker)
{
    const QByteArray path = QFile::encodeName(checker);
    struct stat status {};
    if (::stat(path.constData(), &status) != 0)
        return errno;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    if (::access(path.constData(), X_OK) != 0)
        return errno;
    return ENOEXEC; // there and executable, yet not a program this system can start
}

} // namespace

SignatureCheckerProcess::SignatureCheckerProcess(const QString &checker, const QString &packagePath,
                                                 std::chrono::milliseconds timeLimit, EndCallback onEnd)
    : process(std::make_unique<QProcess>()), checker(checker), onEnd(std::move(onEnd))
{
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    // Read as it comes, so the child never blocks on a full pipe and memory stays bounded.
    connect(process.get(), &QProcess::readyReadStandardOutput, this, &SignatureCheckerProcess::drain);
    connect(process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(PlatformError(checkerText::notStarted(this->checker, startFailure(this->checker))));
    });
    connect(process.get(), &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus exitStatus) {
        drain();
        end(CheckerReport{decodedReport(report, omitted > 0), exitStatus == QProcess::NormalExit && exitCode == 0,
                          omitted});
    });
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &SignatureCheckerProcess::stop);
    // A checker that waits for a hung network volume or a blocked network look-up would
    // otherwise hold the run, with no button, for ever.
    QTimer::singleShot(timeLimit, this, [this, timeLimit] {
        if (!this->onEnd)
            return;
        halt();
        end(PlatformError(checkerText::silent(timeLimit)));
    });
    process->start(checker, {QStringLiteral("--check-signature"), packagePath}, QIODevice::ReadOnly);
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
        report += process->read(room);
    while (process->bytesAvailable() > 0)
        omitted += process->skip(process->bytesAvailable());
}

// No outcome is reported any more, and no process is left behind that can still end.
void SignatureCheckerProcess::stop()
{
    onEnd = nullptr;
    halt();
}

void SignatureCheckerProcess::halt()
{
    if (!process)
        return;
    disconnect(process.get(), nullptr, this, nullptr);
    if (process->state() == QProcess::NotRunning)
        return;
    process->kill();
    if (!process->waitForFinished(int(checkerEndWait.count()))) {
        // Killed, yet stuck in the kernel: QProcess's destructor would wait for it once more,
        // so the object is let go of instead, and the system reaps the process when it ends.
        process->setParent(nullptr);
        (void)process.release();
    }
}

std::optional<QString> rejectionOf(const CheckerReport &report, const QString &expectedTeamID)
{
    const QString shown = report.text.isEmpty() ? checkerText::unknownFailure() : report.text;
    if (report.omittedBytes > 0) {
        qsizetype length = std::min(report.text.size(), overlongReportShown);
        if (length > 0 && report.text.at(length - 1).isHighSurrogate())
            --length; // never half a character
        const QString start = report.text.left(length);
        const qint64 leftOut = report.text.toUtf8().size() - start.toUtf8().size() + report.omittedBytes;
        return (start.isEmpty() ? shown : start) + checkerText::reportCut(leftOut);
    }
    const bool notarized = report.text.contains(notarizationPhrase);
    const bool distributed = notarized && report.text.contains(distributionPhrase);
    if (!report.exitedWithZero || !notarized || !distributed)
        return shown;
    if (!leafSignerMatchesTeam(report.text, expectedTeamID))
        return checkerText::wrongTeam(expectedTeamID) + report.text;
    return std::nullopt;
}
