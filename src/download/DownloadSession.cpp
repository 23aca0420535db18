#include "download/DownloadSession.h"

#include "download/DownloadAttempt.h"
#include "download/DownloadProgressDelegate.h"
#include "download/DownloadTexts.h"
#include "download/PackageFiles.h"
#include "download/ProxyLoginExchange.h"
#include "download/TransportFailure.h"
#include "shared/InstallerError.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QThread>

#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Caps what Qt buffers ahead of the file, so memory stays bounded whatever the package's size.
constexpr qint64 readBufferSize = 1 << 20;

std::exception_ptr failure(const QString &description)
{
    return std::make_exception_ptr(InstallerError::downloadFailed(description));
}

} // namespace

// Moved to the session's thread before its first call; all its work runs there. It holds what
// belongs to the run (its files, which logins the proxy was offered, the network manager) and
// the one attempt under way, and carries out what the attempt's response is judged to be.
class DownloadSession::Task : public QObject {
public:
    Task(DownloadSessionConfiguration configuration, std::shared_ptr<DownloadProgressDelegate> delegate)
        : configuration(std::move(configuration)), delegate(std::move(delegate))
    {
    }

    void start(const QUrl &location)
    {
        requested = location;
        // Where the package goes is settled before the first byte is asked for.
        if (const std::optional<QString> reason = files.claim(configuration.downloadFolders(), location)) {
            complete(failure(*reason));
            return;
        }
        send();
    }

private:
    // A new attempt: the request as the run's state makes it now, nothing of an earlier one kept.
    void send()
    {
        attempt = std::make_unique<DownloadAttempt>(sources, files.asked());
        if (!manager) {
            manager = new QNetworkAccessManager(this);
            auto *proxies = new ProxiesWithoutLogins;
            proxies->withTicket = ticketForTheNext;
            manager->setProxyFactory(proxies); // the manager owns it
            connect(manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
                    [this](const QNetworkProxy &proxy, QAuthenticator *authenticator) {
                        attempt->proxyLogin.answer(proxy, *authenticator, requested);
                    });
        }
        QNetworkReply *reply = manager->get(requestFor(requested, attempt->asked, configuration.transferTimeout,
                                                       tlsTrustingAlso(configuration.extraCaCertificates)));
        attempt->reply = Reply(reply, LetGo{this});
        reply->setParent(this);
        reply->setReadBufferSize(readBufferSize);
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            receive();
            if (!attempt->reply)
                finish();
        });
        connect(reply, &QNetworkReply::finished, this, [this] { finish(); });
        connect(reply, &QNetworkReply::sslErrors, this,
                [this](const QList<QSslError> &errors) { attempt->untrustedAuthority = untrustedIssuer(errors); });
    }

    void receive()
    {
        DownloadAttempt &now = *attempt;
        if (!now.verdict) {
            now.response = headOf(*now.reply);
            now.room = files.room();
            judge();
        }
        while (now.reply && now.reply->bytesAvailable() > 0) {
            const qint64 read = now.reply->read(chunk.data(), qint64(chunk.size()));
            if (read <= 0)
                break;
            if (now.verdict->kind != ResponseVerdict::Kind::readOn) {
                store(chunk.data(), read);
                continue;
            }
            now.response.firstBytes.append(chunk.data(), read);
            judge();
        }
    }

    // Carries out the verdict on what has been seen of the response so far.
    void judge()
    {
        DownloadAttempt &now = *attempt;
        const ResponseVerdict &verdict = now.verdict.emplace(judgeResponse(now.response, now.asked, now.room));
        switch (verdict.kind) {
        case ResponseVerdict::Kind::readOn: files.forgetKept(); return;
        case ResponseVerdict::Kind::fromStart: {
            now.expected = verdict.length;
            std::optional<PackageFacts> facts;
            if (verdict.validator && verdict.length > 0)
                facts = PackageFacts{requested, *verdict.validator, verdict.length, {}};
            if (!files.startOver(facts)) {
                fail(files.errorString(), Kept::nothing);
                return;
            }
            const QByteArray first = std::exchange(now.response.firstBytes, {});
            store(first.constData(), first.size());
            return;
        }
        case ResponseVerdict::Kind::continued:
            now.expected = verdict.length;
            if (const std::optional<qint64> kept = files.continueKept()) {
                now.written = *kept;
                delegate->didWriteData(now.written, now.expected); // progress starts where the kept bytes end
            } else {
                fail(files.errorString(), Kept::nothing);
            }
            return;
        case ResponseVerdict::Kind::storedIsCurrent: now.reply.reset(); return;
        case ResponseVerdict::Kind::refused: fail(verdict.reason, verdict.kept); return;
        }
    }

    void store(const char *data, qint64 size)
    {
        DownloadAttempt &now = *attempt;
        if (now.expected >= 0 && now.written + size > now.expected) {
            fail(downloadText::moreThanAnnounced(now.expected), Kept::nothing);
            return;
        }
        if (!files.write(data, size)) {
            fail(files.errorString(), Kept::nothing);
            return;
        }
        now.written += size;
        if (now.verdict->kind == ResponseVerdict::Kind::continued)
            files.keptGrew(now.written, false);
        else
            now.hash.add(data, size);
        delegate->didWriteData(now.written, now.expected);
    }

    void fail(const QString &reason, Kept kept)
    {
        attempt->failure = AttemptFailure{reason, kept};
        attempt->reply.reset();
    }

    // The body's fate, decided here and nowhere else: stored in its place, refused, or broken
    // off with the reason; or, before any response, the next turn with the proxy.
    void finish()
    {
        DownloadAttempt &now = *attempt;
        if (std::exchange(now.ended, true))
            return;
        if (now.reply)
            judgeTheEnd();
        if (const std::optional<ProxyLoginExchange::Next> next = now.proxyLogin.next()) {
            followTheProxy(*next);
            return;
        }
        if (now.failure) {
            // An earlier package stays untouched, and the checker is never asked.
            if (now.failure->kept == Kept::nothing)
                files.discard();
            else
                keepOnlyWhatCanContinue();
            complete(failure(now.failure->reason));
            return;
        }
        if (now.verdict->kind == ResponseVerdict::Kind::storedIsCurrent) {
            waitForTheHash(Waiting::storedPackage);
            return;
        }
        // Qt can end a body cut short without an error; a partial package is never passed on.
        if (now.expected >= 0 && now.written != now.expected) {
            keepOnlyWhatCanContinue();
            complete(failure(downloadText::cutShort(now.written, now.expected)));
            return;
        }
        now.origin = now.reply->url();
        if (now.verdict->kind == ResponseVerdict::Kind::continued) {
            files.keptGrew(now.written, true);
            waitForTheHash(Waiting::continuedBody);
            return;
        }
        place(now.hash.result());
    }

    // At the reply's own end: whatever arrived together with it is taken, and an end that is
    // no complete response is a transport failure, unless the proxy's login is what follows.
    void judgeTheEnd()
    {
        DownloadAttempt &now = *attempt;
        const QNetworkReply::NetworkError error = now.reply->error();
        const bool completeResponse =
            isCompleteResponse(error, now.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
        if (completeResponse || now.verdict)
            receive();
        if (!now.reply)
            return;
        if (!completeResponse) {
            if (!now.verdict && now.proxyLogin.afterABreak(error, proxyFor(requested)))
                return;
            const BreakSeen seen{error, now.reply->errorString(), now.untrustedAuthority, proxyNameFor(requested),
                                 configuration.transferTimeout};
            now.failure = AttemptFailure{transportFailureText(seen), Kept::whatCanContinue};
            return;
        }
        if (now.verdict->kind == ResponseVerdict::Kind::readOn) { // fewer bytes than any package begins with
            now.response.bodyEnded = true;
            judge();
        }
    }

    void followTheProxy(ProxyLoginExchange::Next next)
    {
        switch (next) {
        case ProxyLoginExchange::Next::sendTheTicket: sendThroughANewManager(true); return;
        case ProxyLoginExchange::Next::askTheUser:
            // The run asks the user and makes the next attempt; kept bytes stay for it.
            keepOnlyWhatCanContinue();
            complete(std::make_exception_ptr(sources.required(attempt->proxyLogin.askingProxy())));
            return;
        case ProxyLoginExchange::Next::judgeTheLogin:
            attempt->proxyLogin.judgeTheOffer(*attempt->reply, this, [this](const std::optional<QString> &reason) {
                if (reason) {
                    keepOnlyWhatCanContinue();
                    complete(failure(*reason));
                    return;
                }
                // Refused: the next source, the user when none is left.
                sources.refused(attempt->proxyLogin.offer());
                sendThroughANewManager(false);
            });
            return;
        }
    }

    // The next request through a new manager, which has cached no refused login, carrying the
    // user's ticket to the proxy or not.
    void sendThroughANewManager(bool withTicket)
    {
        manager->deleteLater();
        manager = nullptr;
        ticketForTheNext = withTicket;
        send();
    }

    void waitForTheHash(Waiting what)
    {
        attempt->waiting = what;
        hashChanged();
    }

    void hashChanged()
    {
        const std::optional<FileHasher::Progress> progress = files.hashProgress();
        if (!progress || !attempt || attempt->waiting == Waiting::nothing)
            return;
        if (!progress->ended) {
            // The bar shows how far the stored package has been read again.
            if (attempt->waiting == Waiting::storedPackage)
                delegate->didWriteData(progress->hashed, files.storedLength());
            return;
        }
        const Waiting awaited = std::exchange(attempt->waiting, Waiting::nothing);
        const std::optional<QByteArray> digest = files.takeDigest();
        if (awaited == Waiting::continuedBody) {
            place(digest);
        } else if (files.takeStored(digest)) {
            delegate->didWriteData(files.storedLength(), files.storedLength());
            complete(files.target());
        } else {
            send(); // the whole package again, unconditionally
        }
    }

    // The body is whole in the partial and its hash known (none when kept bytes could not be
    // read back: the package is placed all the same, without the facts for a later run).
    void place(const std::optional<QByteArray> &digest)
    {
        const DownloadAttempt &now = *attempt;
        std::optional<PackageFacts> facts;
        if (now.verdict->validator && digest)
            facts = PackageFacts{requested, *now.verdict->validator, now.written, *digest};
        if (const std::optional<QString> reason = files.place(now.origin, facts)) {
            // The file system's own error, without the download's prefix.
            complete(std::make_exception_ptr(PlatformError(*reason)));
            return;
        }
        complete(files.target());
    }

    void keepOnlyWhatCanContinue()
    {
        files.keepOnlyWhatCanContinue(attempt->writesTheBody() && attempt->written >= attempt->expected);
    }

    // Delivers the one outcome, the stored package or the error, and ends the session's
    // thread: a session runs one task only.
    void complete(const DownloadOutcome &outcome)
    {
        if (attempt)
            attempt->reply.reset();
        if (const auto *error = std::get_if<std::exception_ptr>(&outcome))
            delegate->didCompleteWithError(*error);
        else
            delegate->didFinishDownloadingTo(std::get<QString>(outcome));
        thread()->quit();
    }

    const DownloadSessionConfiguration configuration;
    const std::shared_ptr<DownloadProgressDelegate> delegate;
    QUrl requested;
    // The hasher's reports reach the session on its own thread, in order.
    PackageFiles files{[this] {
        QMetaObject::invokeMethod(
            this, [this] { hashChanged(); }, Qt::QueuedConnection);
    }};
    ProxyLoginSources sources{configuration.proxyLogins}; // which logins this session has offered
    QNetworkAccessManager *manager = nullptr;
    bool ticketForTheNext = false; // the manager made next carries the user's ticket
    std::unique_ptr<DownloadAttempt> attempt;
    std::array<char, 256 * 1024> chunk{};
};

QSslConfiguration tlsTrustingAlso(const QString &pemFile)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater); // nothing older, whatever a backend would still allow
    if (!pemFile.isEmpty())
        tls.addCaCertificates(pemFile);
    return tls;
}

DownloadSession::DownloadSession(DownloadSessionConfiguration configuration,
                                 std::shared_ptr<DownloadProgressDelegate> delegate)
    : task(new Task(std::move(configuration), std::move(delegate)))
{
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("download"));
    task->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, task, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // A program that quits mid-download ends the transfer as a kill would (the partial and its
    // facts stay for the next run), but its thread is over before the application winds down:
    // left running, it touched the application while it was being destroyed and crashed the
    // program at its end.
    if (const QCoreApplication *application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, thread, [thread] {
            thread->quit();
            thread->wait(QDeadlineTimer(sessionEndWait));
        });
    thread->start();
}

DownloadSession::~DownloadSession() = default;

void DownloadSession::startDownloadTask(const QUrl &location)
{
    QMetaObject::invokeMethod(
        task, [task = task, location] { task->start(location); }, Qt::QueuedConnection);
}
