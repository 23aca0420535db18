#include "download/DownloadSession.h"

#include "download/DownloadMarks.h"
#include "download/DownloadProgressDelegate.h"
#include "download/DownloadTexts.h"
#include "download/FileHasher.h"
#include "download/FreeSpace.h"
#include "download/PartialDownload.h"
#include "download/ProxyLoginExchange.h"
#include "download/ResponseJudgement.h"
#include "download/Sha256.h"
#include "download/StoredPackage.h"
#include "download/TransportFailure.h"
#include "shared/InstallerError.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Caps what Qt buffers ahead of the file, so memory stays bounded whatever the package's size.
constexpr qint64 readBufferSize = 1 << 20;

// Nothing more of a response is fetched once its reply is let go of: releasing it breaks its
// connection off (abort() would add an error of its own to Qt's for the status), and it
// reports nothing more to the session.
struct LetGo {
    QObject *session = nullptr;
    void operator()(QNetworkReply *reply) const
    {
        QObject::disconnect(reply, nullptr, session, nullptr);
        reply->deleteLater();
    }
};
using Reply = std::unique_ptr<QNetworkReply, LetGo>;

// The one GET of `location`: a continuation's range, or conditional on the stored package's
// ETag, or plain.
QNetworkRequest requestFor(const QUrl &location, const AskedFor &asked, const DownloadSessionConfiguration &settings)
{
    QNetworkRequest request(location);
    // HTTP/1.1, whose reads Qt 6.4 holds back to the read buffer (its HTTP/2 has none of that,
    // and a known hang), except through a proxy: there Qt's HTTP/1-only path crashes when the
    // proxy closes the connection after a login, and hangs when it closes every tunnel, where
    // the default path reports the close at once.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, proxyFor(location).has_value());
    // Without this Qt asks for a compressed body and drops the announced length.
    request.setRawHeader("Accept-Encoding", "identity");
    if (asked.continuation) {
        // The server sends the rest only if the file is still the one the kept bytes came
        // from; otherwise it sends the whole new file with 200.
        request.setRawHeader("Range", "bytes=" + QByteArray::number(asked.continuation->offset) + '-');
        request.setRawHeader("If-Range", asked.continuation->facts.validator);
    } else if (asked.stored && !isLastModified(asked.stored->validator)) {
        // The server compares the ETag itself. A date goes without a condition: servers answer
        // If-Modified-Since with 304 for any file not newer than it, a withdrawn release put back
        // with its older date among them; the head of the answer is compared instead.
        request.setRawHeader("If-None-Match", asked.stored->validator);
    }
    request.setTransferTimeout(int(settings.transferTimeout.count()));
    request.setSslConfiguration(tlsTrustingAlso(settings.extraCaCertificates));
    return request;
}

ResponseSeen headOf(const QNetworkReply &reply)
{
    ResponseSeen head;
    head.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    head.etag = reply.rawHeader("ETag");
    head.lastModified = reply.rawHeader("Last-Modified");
    head.date = reply.rawHeader("Date");
    head.contentRange = reply.rawHeader("Content-Range");
    head.contentEncoding = reply.rawHeader("Content-Encoding");
    head.contentType = reply.rawHeader("Content-Type");
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    head.contentLength = length.isValid() ? length.toLongLong() : -1;
    return head;
}

std::optional<QString> proxyNameFor(const QUrl &location)
{
    if (const std::optional<QNetworkProxy> proxy = proxyFor(location))
        return ProxyLoginRequest{proxy->hostName(), proxy->port()}.proxyName();
    return std::nullopt;
}

std::exception_ptr failure(const QString &description)
{
    return std::make_exception_ptr(InstallerError::downloadFailed(description));
}

// Why an attempt failed, and what it leaves of the partial.
struct Failure {
    QString reason;
    Kept kept = Kept::nothing;
};

// What the hash of kept or stored bytes is awaited for, once the response has said its part.
enum class Waiting { nothing, storedPackage, continuedBody };

// All of one request and its response. Each request gets a new one, whole; the old one's reply
// is let go of with it.
struct Attempt {
    explicit Attempt(ProxyLoginSources &sources) : proxyLogin(sources) {}

    Reply reply; // none once nothing more of the response is read
    AskedFor asked;
    ResponseSeen response; // once its head came
    Room room;             // as it was when the head came
    std::optional<ResponseVerdict> verdict;
    // Of a body from its start; made on the session's thread, since the first one loads the
    // library's configuration, which the window's first frame need not wait for.
    Sha256 hash;
    qint64 written = 0;   // bytes of the whole body in the partial
    qint64 expected = -1; // length of the whole body; -1 when not announced
    std::optional<Failure> failure;
    // The name of the authority behind a certificate chain the system does not trust (a proxy
    // that inspects TLS with a company root, say).
    std::optional<QString> untrustedAuthority;
    ProxyLoginExchange proxyLogin;
    QUrl origin; // where the body came from, after redirections
    Waiting waiting = Waiting::nothing;
    bool ended = false; // the reply's end has been taken up
};

} // namespace

// Moved to the session's thread before its first call; all its work runs there. It holds what
// belongs to the run (where the package goes, the claimed partial, what it can continue, the
// stored package and the hash of kept bytes) and the one attempt under way.
class DownloadSession::Task : public QObject {
public:
    Task(DownloadSessionConfiguration configuration, std::shared_ptr<DownloadProgressDelegate> delegate)
        : configuration(std::move(configuration)), delegate(std::move(delegate))
    {
    }

    void start(const QUrl &location)
    {
        // Where the package goes is settled before the first byte is asked for.
        QString placeError;
        const std::optional<PackagePlace> place = choosePackagePlace(configuration.downloadFolders(), &placeError);
        if (!place) {
            complete(failure(placeError));
            return;
        }
        target = place->target;
        partialFolder = place->partialFolder;
        partial.emplace(partialFolder);
        switch (partial->claim()) {
        case PartialDownload::Claim::claimed: break;
        case PartialDownload::Claim::busy:
            partial.reset(); // another run's files: never touched
            complete(failure(downloadText::busy()));
            return;
        case PartialDownload::Claim::failed: complete(failure(partial->errorString())); return;
        }
        continuation = partial->continuationFor(location);
        requested = location;
        // Bytes kept from a break, or else a package stored before with facts for this
        // location, are hashed beside the request: known by the time they are needed, and
        // never while a response waits unread.
        if (continuation) {
            keptHash = partial->hashKeptBytes(continuation->offset, hashChangedLater());
        } else {
            stored = StoredPackage::open(target);
            if (stored && stored->facts().location != location)
                stored.reset();
            if (stored) {
                keptHash =
                    std::make_unique<FileHasher>(stored->descriptor(), stored->facts().length, hashChangedLater());
                keptHash->endAt(stored->facts().length);
            }
        }
        send();
    }

private:
    // A new attempt: the request as the run's state makes it now, nothing of an earlier one kept.
    void send()
    {
        attempt = std::make_unique<Attempt>(sources);
        attempt->asked = AskedFor{continuation, stored ? std::optional(stored->facts()) : std::nullopt};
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
        QNetworkReply *reply = manager->get(requestFor(requested, attempt->asked, configuration));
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
        Attempt &now = *attempt;
        if (!now.verdict) {
            now.response = headOf(*now.reply);
            now.room = Room{QFileInfo(target).absolutePath(), freeSpaceFor(partialFolder)};
            judge();
        }
        while (now.reply && now.reply->bytesAvailable() > 0) {
            const qint64 read = now.reply->read(chunk.data(), qint64(chunk.size()));
            if (read <= 0)
                break;
            if (now.verdict->kind == ResponseVerdict::Kind::readOn) {
                now.response.firstBytes.append(chunk.data(), read);
                judge();
            } else {
                store(chunk.data(), read);
            }
        }
    }

    // Carries out the verdict on what has been seen of the response so far.
    void judge()
    {
        Attempt &now = *attempt;
        now.verdict = judgeResponse(now.response, now.asked, now.room);
        switch (now.verdict->kind) {
        case ResponseVerdict::Kind::readOn:
            // What was hashed for the kept or stored bytes is of no use to a new body.
            keptHash.reset();
            stored.reset();
            return;
        case ResponseVerdict::Kind::fromStart: {
            keptHash.reset();
            stored.reset();
            continuation.reset(); // the new body replaces the kept bytes
            now.expected = now.verdict->length;
            std::optional<PackageFacts> facts;
            if (now.verdict->validator && now.expected > 0)
                facts = PackageFacts{requested, *now.verdict->validator, now.expected, {}};
            if (!partial->startOver(facts)) {
                fail(partial->errorString(), Kept::nothing);
                return;
            }
            const QByteArray first = std::exchange(now.response.firstBytes, {});
            store(first.constData(), first.size());
            return;
        }
        case ResponseVerdict::Kind::continued:
            now.written = continuation->offset;
            now.expected = now.verdict->length;
            if (!partial->continueAfter(now.written))
                fail(partial->errorString(), Kept::nothing);
            else
                delegate->didWriteData(now.written, now.expected); // progress starts where the kept bytes end
            return;
        case ResponseVerdict::Kind::storedIsCurrent: now.reply.reset(); return;
        case ResponseVerdict::Kind::refused: fail(now.verdict->reason, now.verdict->kept); return;
        }
    }

    void store(const char *data, qint64 size)
    {
        Attempt &now = *attempt;
        if (now.expected >= 0 && now.written + size > now.expected) {
            fail(downloadText::moreThanAnnounced(now.expected), Kept::nothing);
            return;
        }
        if (!partial->write(data, size)) {
            fail(partial->errorString(), Kept::nothing);
            return;
        }
        now.written += size;
        if (now.verdict->kind == ResponseVerdict::Kind::continued)
            keptHash->extend(now.written); // it reads them back after the kept bytes
        else
            now.hash.add(data, size);
        delegate->didWriteData(now.written, now.expected);
    }

    void fail(const QString &reason, Kept kept)
    {
        attempt->failure = Failure{reason, kept};
        attempt->reply.reset();
    }

    // The body's fate, decided here and nowhere else: stored in its place, refused, or broken
    // off with the reason; or, before any response, the next turn with the proxy.
    void finish()
    {
        Attempt &now = *attempt;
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
                partial->discard(); // gives the space back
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
            keptHash->endAt(now.written);
            waitForTheHash(Waiting::continuedBody);
            return;
        }
        place(now.hash.result());
    }

    // At the reply's own end: whatever arrived together with it is taken, and an end that is
    // no complete response is a transport failure, unless the proxy's login is what follows.
    void judgeTheEnd()
    {
        Attempt &now = *attempt;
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
            now.failure = Failure{transportFailureText(seen), Kept::whatCanContinue};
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
        case ProxyLoginExchange::Next::sendTheTicket:
            replaceTheManager(true);
            send();
            return;
        case ProxyLoginExchange::Next::askTheUser:
            // The run asks the user and makes the next attempt; kept bytes stay for it.
            keepOnlyWhatCanContinue();
            complete(std::make_exception_ptr(sources.required(attempt->proxyLogin.askingProxy())));
            return;
        case ProxyLoginExchange::Next::judgeTheLogin: judgeTheOfferedLogin(); return;
        }
    }

    // The transfer ended before any response, right after a login was offered. A Basic login is
    // tried once more on a connection of the program's own to tell a refusal from the proxy's
    // other answers that Qt reports alike; a ticket the proxy did not take is refused.
    void judgeTheOfferedLogin()
    {
        const Attempt &now = *attempt;
        const ProxyLoginSources::Offer offer = now.proxyLogin.offer();
        if (offer.source == ProxyLoginSources::Source::ticket) {
            tryTheNextLogin(offer);
            return;
        }
        const QNetworkProxy &proxy = now.proxyLogin.askingProxy();
        const QUrl location = now.reply->url();
        const QByteArray tunnel =
            location.host(QUrl::FullyEncoded).toLatin1() + ':' + QByteArray::number(location.port(443));
        const QString proxyName = ProxyLoginRequest{proxy.hostName(), proxy.port()}.proxyName();
        const QString qtsReason = now.reply->errorString();
        new ProxyProbe(
            proxy, tunnel, offer.login,
            [this, offer, proxyName, qtsReason](const ProxyFinding &finding) {
                if (const std::optional<QString> reason = failureAfterTheProbe(finding, proxyName, qtsReason)) {
                    keepOnlyWhatCanContinue();
                    complete(failure(*reason));
                } else {
                    tryTheNextLogin(offer);
                }
            },
            this);
    }

    // The offered login was refused: the next source, through a new manager, which has not
    // cached the refused login; the user when none is left.
    void tryTheNextLogin(const ProxyLoginSources::Offer &offer)
    {
        sources.refused(offer);
        replaceTheManager(false);
        send();
    }

    // A new manager for the next request, which has cached no refused login, carrying the
    // user's ticket to the proxy or not.
    void replaceTheManager(bool withTicket)
    {
        manager->deleteLater();
        manager = nullptr;
        ticketForTheNext = withTicket;
    }

    void waitForTheHash(Waiting what)
    {
        attempt->waiting = what;
        hashChanged();
    }

    // The hasher's reports reach the session on its own thread, in order.
    FileHasher::Changed hashChangedLater()
    {
        return [this] {
            QMetaObject::invokeMethod(
                this, [this] { hashChanged(); }, Qt::QueuedConnection);
        };
    }

    void hashChanged()
    {
        if (!keptHash || !attempt || attempt->waiting == Waiting::nothing)
            return;
        const FileHasher::Progress progress = keptHash->progress();
        if (!progress.ended) {
            // The bar shows how far the stored package has been read again.
            if (attempt->waiting == Waiting::storedPackage)
                delegate->didWriteData(progress.hashed, stored->facts().length);
            return;
        }
        const Waiting awaited = std::exchange(attempt->waiting, Waiting::nothing);
        const std::optional<QByteArray> digest = keptHash->digest();
        keptHash.reset();
        if (awaited == Waiting::storedPackage)
            confirmStored(digest);
        else
            place(digest);
    }

    // The body is whole in the partial and its hash known (none when kept bytes could not be
    // read back: the package is placed all the same, without the facts for a later run).
    void place(const std::optional<QByteArray> &digest)
    {
        if (!partial->placeAt(target)) {
            const QString reason = partial->errorString();
            partial->discard();
            // The file system's own error, without the download's prefix.
            complete(std::make_exception_ptr(PlatformError(reason)));
            return;
        }
        markAsDownloaded(target, attempt->origin);
        // What lets the next run ask whether anything changed (a volume without extended
        // attributes keeps nothing, and the next run downloads in full).
        if (attempt->verdict->validator && digest)
            keepFacts(target, PackageFacts{requested, *attempt->verdict->validator, attempt->written, *digest});
        complete(target);
    }

    // The server's answer shows the stored package as current: it is taken only when its bytes
    // are still those its facts describe; otherwise the whole package is asked for again,
    // unconditionally.
    void confirmStored(const std::optional<QByteArray> &digest)
    {
        if (digest && stored->confirmedBy(*digest)) {
            partial->discard(); // the empty partial of this run
            delegate->didWriteData(stored->facts().length, stored->facts().length);
            complete(target);
            return;
        }
        stored.reset();
        send();
    }

    // After a break: bytes that a strong validator vouches for stay for the next run; any
    // other partial is removed. A break before any body leaves a continuable partial as it was.
    void keepOnlyWhatCanContinue()
    {
        const Attempt &now = *attempt;
        const bool wroteBody = now.verdict
                               && (now.verdict->kind == ResponseVerdict::Kind::fromStart
                                   || now.verdict->kind == ResponseVerdict::Kind::continued);
        if (partial->canContinueAfterBreak() && (!wroteBody || now.written < now.expected))
            partial->keep();
        else
            partial->discard();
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
    QNetworkAccessManager *manager = nullptr;
    bool ticketForTheNext = false; // the manager made next carries the user's ticket
    QUrl requested;
    QString target;        // where the package goes
    QString partialFolder; // where its body arrives, on the volume whose room counts
    std::optional<PartialDownload> partial;
    std::optional<Continuation> continuation; // what the kept bytes let a request continue
    std::optional<StoredPackage> stored;      // the stored package, while its answer may show it current
    // Of the kept bytes (and then of the continued body) or of the stored package's bytes.
    std::unique_ptr<FileHasher> keptHash;
    ProxyLoginSources sources{configuration.proxyLogins}; // which logins this session has offered
    std::unique_ptr<Attempt> attempt;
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
