#include "download/DownloadSession.h"

#include "download/DownloadAttempt.h"
#include "download/DownloadProgressDelegate.h"
#include "download/PackageFiles.h"
#include "download/ProxyProbe.h"
#include "download/QtProxies.h"
#include "download/TransportFailure.h"
#include "shared/InstallerError.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QThread>

#include <memory>
#include <optional>
#include <utility>

namespace {

// Caps what Qt buffers ahead of the file, so memory stays bounded whatever the package's size.
constexpr qint64 readBufferSize = 1 << 20;

// A manager lives until the events it has posted are handled: a reply may be reporting its end.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
using Manager = std::unique_ptr<QNetworkAccessManager, DeleteLater>;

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
    // Replaces the attempt, so it is the last thing any caller does.
    void send()
    {
        attempt = std::make_unique<DownloadAttempt>(
            AttemptRun{files, *delegate, requested, configuration.transferTimeout}, sources, files.asked());
        if (!manager)
            manager = newManager(false);
        QNetworkReply *reply = manager->get(requestFor(requested, attempt->asked, configuration.transferTimeout,
                                                       tlsTrustingAlso(configuration.extraCaCertificates)));
        attempt->reply = Reply(reply, LetGo{this});
        reply->setParent(this);
        reply->setReadBufferSize(readBufferSize);
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            attempt->receive();
            if (!attempt->reply)
                end();
        });
        connect(reply, &QNetworkReply::finished, this, [this] { end(); });
        connect(reply, &QNetworkReply::sslErrors, this,
                [this](const QList<QSslError> &errors) { attempt->untrustedAuthority = untrustedIssuer(errors); });
    }

    // The reply has ended, or was let go of: what arrived with it is taken, the body's end made
    // known to its hash, and the end decided.
    void end()
    {
        if (std::exchange(attempt->ended, true))
            return;
        attempt->takeTheEnd();
        carryOut(decideTheEnd(attempt->endSeen()));
    }

    // Whenever the awaited hash has come further: the end is decided again.
    void hashChanged()
    {
        if (attempt && attempt->awaited)
            carryOut(decideTheEnd(attempt->endSeen()));
    }

    // Each case is the last thing its caller does: it may replace the attempt or end the task.
    void carryOut(EndVerdict verdict)
    {
        switch (verdict.kind) {
        case EndVerdict::Kind::followTheProxy: followTheProxy(verdict.proxy); return;
        case EndVerdict::Kind::fail:
            // An earlier package stays untouched, and the checker is never asked.
            files.afterFailure(verdict.kept);
            complete(failure(verdict.reason));
            return;
        case EndVerdict::Kind::waitForTheHash:
            attempt->awaited = verdict.awaited;
            // The bar shows how far the stored package or the whole partial has been read again.
            if (verdict.awaited != Awaited::continuedBody)
                delegate->didWriteData(files.hashedSoFar(), files.candidateLength());
            return;
        case EndVerdict::Kind::place: place(verdict.digest); return;
        case EndVerdict::Kind::takeStored:
            delegate->didWriteData(files.candidateLength(), files.candidateLength());
            files.takeStored();
            complete(files.target());
            return;
        case EndVerdict::Kind::askPlainly:
            files.moveOn(ResponseVerdict::Kind::askPlainly);
            send();
            return;
        }
    }

    void followTheProxy(ProxyStep step)
    {
        switch (step) {
        case ProxyStep::sendTheTicket: sendThroughANewManager(true); return;
        case ProxyStep::askTheUser: {
            // The run asks the user and makes the next attempt; kept bytes stay for it.
            ProxyLoginRequired required = sources.required(attempt->proxyLogin.askingProxy());
            files.afterFailure(Kept::whatCanContinue);
            complete(std::move(required));
            return;
        }
        case ProxyStep::judgeTheLogin: judgeTheLogin(); return;
        }
    }

    // A login the proxy may have refused: a ticket that it asked again after was; any other is
    // told apart by the proxy's own answers, on a connection of the program's own.
    void judgeTheLogin()
    {
        const ProxyLoginExchange &exchange = attempt->proxyLogin;
        if (!exchange.needsTheProxysAnswer()) {
            loginRefused();
            return;
        }
        const ProxyEndpoint &proxy = exchange.askingProxy();
        new ProxyProbe(
            QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host, proxy.port),
            ProxyProbe::tunnelTo(attempt->reply->url()), exchange.offer().login,
            [this, qtsText = attempt->reply->errorString()](const ProxyFinding &finding) {
                if (const std::optional<QString> reason = attempt->proxyLogin.judged(finding, qtsText)) {
                    files.afterFailure(Kept::whatCanContinue);
                    complete(failure(*reason));
                    return;
                }
                loginRefused();
            },
            this);
    }

    // The next source, the user's when none is left.
    void loginRefused()
    {
        sources.refused(attempt->proxyLogin.offer());
        sendThroughANewManager(false);
    }

    // The next request through a new manager, which has cached no refused login, carrying the
    // user's ticket to the proxy or not.
    void sendThroughANewManager(bool withTicket)
    {
        manager = newManager(withTicket);
        send();
    }

    Manager newManager(bool withTicket)
    {
        Manager made(new QNetworkAccessManager(this));
        auto *proxies = new ProxiesWithoutLogins;
        proxies->withTicket = withTicket;
        made->setProxyFactory(proxies); // the manager owns it
        connect(made.get(), &QNetworkAccessManager::proxyAuthenticationRequired, this,
                [this](const QNetworkProxy &proxy, QAuthenticator *authenticator) {
                    if (const std::optional<ProxyLogin> login =
                            attempt->proxyLogin.asked(endpointOf(proxy), requested)) {
                        authenticator->setUser(login->user);
                        authenticator->setPassword(login->password);
                    }
                });
        return made;
    }

    // The body is whole in the partial and `digest` is the hash of exactly its bytes.
    void place(const QByteArray &digest)
    {
        const DownloadAttempt &now = *attempt;
        const qint64 length = now.verdict->length >= 0 ? now.verdict->length : now.written;
        std::optional<PackageFacts> facts;
        if (now.verdict->validator)
            facts = PackageFacts{requested, *now.verdict->validator, length, digest};
        if (now.verdict->kind == ResponseVerdict::Kind::storedIsCurrent) // a whole partial, read again
            delegate->didWriteData(length, length);
        if (const std::optional<QString> reason = files.place(now.origin, facts)) {
            // The file system's own error, without the download's prefix.
            complete(std::make_exception_ptr(PlatformError(*reason)));
            return;
        }
        complete(files.target());
    }

    // Delivers the one outcome and ends the session's thread: a session runs one task only.
    void complete(DownloadOutcome outcome)
    {
        attempt.reset(); // its reply let go of, and no later report of the hasher reaches it
        std::visit(
            [this](auto &&result) {
                using Result = std::decay_t<decltype(result)>;
                if constexpr (std::is_same_v<Result, QString>)
                    delegate->didFinishDownloadingTo(result);
                else if constexpr (std::is_same_v<Result, ProxyLoginRequired>)
                    delegate->didRequireProxyLogin(std::move(result));
                else
                    delegate->didCompleteWithError(std::move(result));
            },
            std::move(outcome));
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
    // Which logins this session has offered.
    ProxyLoginSources sources{configuration.proxyLogins, configuration.proxyLoginLookups};
    Manager manager; // goes with its replies' connections once the next is made
    std::unique_ptr<DownloadAttempt> attempt;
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
