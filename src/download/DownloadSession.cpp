#include "download/DownloadSession.h"

#include "download/DownloadMarks.h"
#include "download/DownloadProgressDelegate.h"
#include "download/DownloadTexts.h"
#include "download/FreeSpace.h"
#include "download/PartialDownload.h"
#include "download/ProxyLoginSources.h"
#include "download/ProxyProbe.h"
#include "download/Sha256.h"
#include "download/StoredPackage.h"
#include "shared/InstallerError.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QThread>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Qt turns a final status of 400 or more into one of these errors although the response is
// complete; for the delegate that is a complete response with a status other than 200.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
           || error == QNetworkReply::ProtocolInvalidOperationError
           || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// What Qt reports for most of a proxy's answers to CONNECT that it does not know (401, 403, 502,
// 504, ...), and for a proxy that ends the connection during it.
bool isProxysCatchAll(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::UnknownNetworkError || error == QNetworkReply::ProxyConnectionClosedError;
}

// The HTTP proxy that requests for `location` go through; none without one.
std::optional<QNetworkProxy> proxyFor(const QUrl &location)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(location));
    if (proxies.isEmpty() || proxies.first().type() != QNetworkProxy::HttpProxy)
        return std::nullopt;
    return proxies.first();
}

// The authority behind a chain that ends in no root the system trusts, when that is what the
// errors say: the issuer of the certificate that lacks one, or the self-signed root itself.
std::optional<QString> untrustedIssuer(const QList<QSslError> &errors)
{
    for (const QSslError &error : errors)
        switch (error.error()) {
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::CertificateUntrusted:
            return error.certificate().issuerInfo(QSslCertificate::CommonName).value(0);
        default: break;
        }
    return std::nullopt;
}

// Caps what Qt buffers ahead of the file, so memory stays bounded whatever the package's size.
constexpr qint64 readBufferSize = 1 << 20;

// Whether a 206 response carries exactly the rest of the kept body: "bytes N-(T-1)/T".
bool continuesExactly(const QByteArray &contentRange, const Continuation &continuation)
{
    const QByteArray expected = "bytes " + QByteArray::number(continuation.offset) + '-'
                                + QByteArray::number(continuation.facts.total - 1) + '/'
                                + QByteArray::number(continuation.facts.total);
    return contentRange.trimmed() == expected;
}

// What every installer package begins with: it is a xar archive.
constexpr char packageMagic[] = "xar!";
constexpr qsizetype packageMagicSize = sizeof packageMagic - 1;

bool isWebPage(const QByteArray &contentType, const QByteArray &head)
{
    const QByteArray type = contentType.trimmed().toLower();
    return type.startsWith("text/html") || type.startsWith("application/xhtml") || head.trimmed().startsWith('<');
}

} // namespace

// Moved to the session's thread before its first call; all its work runs there.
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
        hash.emplace();
        // Bytes kept from a break, or else a package stored before with facts of a strong
        // validator for this location, are hashed beside the request: known by the time they
        // are needed, and never while a response waits unread.
        if (continuation) {
            keptHash = partial->hashKeptBytes(continuation->offset, hashChangedLater());
        } else {
            stored = StoredPackage::open(target);
            if (stored
                && (stored->facts().location != location
                    || !PartialDownload::isStrongValidator(stored->facts().validator)))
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
    // The one GET of the location: a continuation's range, or conditional on the stored
    // package, or plain.
    void send()
    {
        QNetworkRequest request(requested);
        // HTTP/1.1, whose reads Qt 6.4 holds back to the read buffer (its HTTP/2 has none of
        // that, and a known hang), except through a proxy: there Qt's HTTP/1-only path crashes
        // when the proxy closes the connection after a login, and hangs when it closes every
        // tunnel, where the default path reports the close at once.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, proxyFor(requested).has_value());
        // Without this Qt asks for a compressed body and drops the announced length.
        request.setRawHeader("Accept-Encoding", "identity");
        if (continuation) {
            // The server sends the rest only if the file is still the one the kept bytes
            // came from; otherwise it sends the whole new file with 200.
            request.setRawHeader("Range", "bytes=" + QByteArray::number(continuation->offset) + '-');
            request.setRawHeader("If-Range", continuation->facts.validator);
        } else if (stored && !PartialDownload::isLastModified(stored->facts().validator)) {
            // The server compares the ETag itself. A date goes without a condition: servers answer
            // If-Modified-Since with 304 for any file not newer than it, a withdrawn release put
            // back with its older date among them; the head of the answer is compared instead.
            request.setRawHeader("If-None-Match", stored->facts().validator);
        }
        request.setTransferTimeout(int(configuration.transferTimeout.count()));
        request.setSslConfiguration(tlsTrustingAlso(configuration.extraCaCertificates));

        if (!manager) {
            manager = new QNetworkAccessManager(this);
            auto *proxies = new ProxiesWithoutLogins;
            proxies->withTicket = ticketForTheNext;
            manager->setProxyFactory(proxies); // the manager owns it
            connect(manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
                    [this](const QNetworkProxy &proxy, QAuthenticator *authenticator) {
                        answerProxy(proxy, *authenticator);
                    });
        }
        reply = manager->get(request);
        reply->setParent(this);
        reply->setReadBufferSize(readBufferSize);
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            receive();
            if (ended())
                finish();
        });
        connect(reply, &QNetworkReply::finished, this, [this] { finish(); });
        connect(reply, &QNetworkReply::sslErrors, this,
                [this](const QList<QSslError> &errors) { untrustedAuthority = untrustedIssuer(errors); });
    }

    // What is done with the final response's body, decided once its head is known.
    enum class Body {
        undecided,
        awaitingMagic, // a 200: nothing is written until its first bytes show a package
        fromStart,
        notModified, // a 304 to the conditional request: the stored package is still current
        continued,
        refused,
    };

    // On the first part of the final response's body, or at its end when it has none. Only a
    // 200 that begins as a package does, or a 206 of the very file whose bytes are kept that
    // continues them exactly, is written; any other response keeps nothing (a 404 page, or a
    // range of another file from a server that ignores If-Range, must never reach the package)
    // and is broken off at once, so that no more of it is fetched.
    void decide()
    {
        offered.reset(); // a response came: the proxy took the login
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        expected = announcedLength();
        const std::optional<QByteArray> validator = PartialDownload::strongValidator(
            reply->rawHeader("ETag"), reply->rawHeader("Last-Modified"), reply->rawHeader("Date"));
        if (status == 304 && stored && isStoredETag(reply->rawHeader("ETag"))) {
            body = Body::notModified;
        } else if (status == 200) {
            const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
            if (!encoding.isEmpty() && encoding != "identity") {
                refuse(downloadText::encodedBody(), Kept::asItWas);
                return;
            }
            if (stored && validator == stored->facts().validator && expected == stored->facts().length) {
                body = Body::notModified;
                dropReply(); // its body is the stored package's: not fetched again
                return;
            }
            // A new body replaces any kept bytes, whose room it may take.
            if (refusedForRoom(expected, 0, continuation ? continuation->offset : 0))
                return;
            // What was hashed for the kept or stored bytes is of no use any more.
            keptHash.reset();
            stored.reset();
            body = Body::awaitingMagic;
            bodyValidator = validator;
            if (validator && expected > 0)
                factsFromStart = ResumeFacts{requested, *validator, expected};
        } else if (status == 206 && continuation && validator == continuation->facts.validator
                   && continuesExactly(reply->rawHeader("Content-Range"), *continuation)
                   && (expected < 0 || expected == continuation->facts.total - continuation->offset)) {
            if (refusedForRoom(continuation->facts.total, continuation->offset, 0))
                return;
            body = Body::continued;
            written = continuation->offset;
            expected = continuation->facts.total;
            bodyValidator = continuation->facts.validator;
            if (!partial->continueAfter(written))
                failWriting();
            else
                delegate->didWriteData(written, expected); // progress starts where the kept bytes end
        } else {
            refuse(downloadText::unexpectedResponse(), Kept::nothing);
        }
    }

    // Whether an announced body of `size` bytes, of which `kept` are already in the partial, is
    // refused because the rest does not fit on the partial's volume, where `reclaimed` bytes of
    // kept ones would give their room. It is refused before its body is read on, the partial
    // and the earlier package as they were; a body without a length is not judged and fails
    // when the volume fills.
    bool refusedForRoom(qint64 size, qint64 kept, qint64 reclaimed)
    {
        const qint64 missing = size - kept;
        if (size <= 0 || missing <= 0)
            return false;
        const std::optional<qint64> free = freeSpaceFor(partialFolder);
        if (!free || fitsInto(missing, *free + reclaimed))
            return false;
        refuse(downloadText::tooLittleRoom(QFileInfo(target).absolutePath(), size, missing, *free,
                                           missing + freeSpaceMargin - *free - reclaimed),
               Kept::asItWas);
        return true;
    }

    void receive()
    {
        if (body == Body::undecided)
            decide();
        while (!ended() && body != Body::notModified && reply->bytesAvailable() > 0) {
            const qint64 read = reply->read(chunk.data(), qint64(chunk.size()));
            if (read <= 0)
                break;
            if (body == Body::awaitingMagic) {
                magic.append(chunk.data(), read);
                if (magic.size() >= packageMagicSize)
                    beginPackage();
                continue;
            }
            store(chunk.data(), read);
        }
    }

    // A 304 to If-None-Match: the server found the stored ETag current. One that names another
    // ETag after all is not taken for it.
    bool isStoredETag(const QByteArray &etag) const
    {
        return !PartialDownload::isLastModified(stored->facts().validator)
               && (etag.isEmpty() || etag == stored->facts().validator);
    }

    // The first bytes of a 200 are known: only a package replaces the kept partial, and with
    // it, in the end, the earlier package.
    void beginPackage()
    {
        if (!magic.startsWith(packageMagic)) {
            refuse(downloadText::notAPackage(isWebPage(reply->rawHeader("Content-Type"), magic)), Kept::asItWas);
            return;
        }
        body = Body::fromStart;
        if (!partial->startOver(factsFromStart)) {
            failWriting();
            return;
        }
        store(magic.constData(), magic.size());
        magic.clear();
    }

    void store(const char *data, qint64 size)
    {
        if (expected >= 0 && written + size > expected) {
            refuse(downloadText::moreThanAnnounced(expected), Kept::nothing);
            return;
        }
        if (!partial->write(data, size)) {
            failWriting();
            return;
        }
        written += size;
        if (body == Body::continued)
            keptHash->extend(written); // it reads them back after the kept bytes
        else
            hash->add(data, size);
        delegate->didWriteData(written, expected);
    }

    // A proxy that asks who is asking. Each source is offered once in a run, in this order, so
    // that a refused login is never offered again: the login written in the proxy setting
    // (https_proxy=http://user:password@host:port), the system's own login for the proxy (the
    // Mac's keychain), the user's own Kerberos ticket (which Qt cannot send to a proxy: the next
    // connection carries it from the start), and the login the user typed for this attempt. When none
    // is left, or when the proxy asks again after a login, nothing is offered: Qt ends the
    // request, and its end is judged (finish). The thread never waits here: the user is asked
    // by the run, between attempts. Only the proxy that asked is answered; the download
    // server's own requests for a login never are.
    void answerProxy(const QNetworkProxy &proxy, QAuthenticator &authenticator)
    {
        askingProxy = proxy;
        if (offered) {
            proxyAskedAgain = true;
            return;
        }
        offered = sources.next(proxy, requested);
        if (!offered) {
            loginNeeded = true;
            return;
        }
        if (offered->source == ProxyLoginSources::Source::ticket) {
            sendWithTicket = true;
            return;
        }
        authenticator.setUser(offered->login.user);
        authenticator.setPassword(offered->login.password);
    }

    // The transfer ended before any response, right after a login was offered: the proxy asked
    // again, or answered in a way Qt reports alike for a refused login and for other reasons.
    // A Basic login is tried once more on a connection of the program's own to tell them apart;
    // a ticket the proxy did not take is refused.
    void judgeTheOfferedLogin()
    {
        const ProxyLoginSources::Offer offer = *offered;
        if (offer.source == ProxyLoginSources::Source::ticket) {
            tryTheNextLogin(offer);
            return;
        }
        const QUrl &location = reply->url();
        const QByteArray target =
            location.host(QUrl::FullyEncoded).toLatin1() + ':' + QByteArray::number(location.port(443));
        const QString qtsReason = reply->errorString();
        new ProxyProbe(
            askingProxy, target, offer.login,
            [this, offer, qtsReason](ProxyFinding finding) {
                switch (finding.kind) {
                case ProxyFinding::Kind::refused:
                case ProxyFinding::Kind::loginNeedsBasic: tryTheNextLogin(offer); return;
                case ProxyFinding::Kind::closed: failThroughTheProxy(downloadText::proxyClosed(proxyName())); return;
                case ProxyFinding::Kind::refusedTarget:
                    failThroughTheProxy(downloadText::proxyRefusedTarget(proxyName(), finding.status));
                    return;
                case ProxyFinding::Kind::accepted: // it lets the login through now: Qt's own reason
                case ProxyFinding::Kind::unknown: failThroughTheProxy(qtsReason); return;
                }
            },
            this);
    }

    // The offered login was refused: the next source, through a new manager, which has not
    // cached the refused login; the user when none is left.
    void tryTheNextLogin(const ProxyLoginSources::Offer &offer)
    {
        sources.refused(offer);
        offered.reset();
        proxyAskedAgain = false;
        replaceTheManager(false);
        sendAgain();
    }

    // A new manager for the next request, which has cached no refused login, carrying the
    // user's ticket to the proxy or not.
    void replaceTheManager(bool withTicket)
    {
        manager->deleteLater();
        manager = nullptr;
        ticketForTheNext = withTicket;
    }

    QString proxyName() const { return ProxyLoginRequest{askingProxy.hostName(), askingProxy.port()}.proxyName(); }

    // Qt's own text, unless a proxy that the program names ended the connection, or the
    // server's certificate came from an authority the system does not trust.
    QString transportFailureText(QNetworkReply::NetworkError error) const
    {
        if (error == QNetworkReply::SslHandshakeFailedError && untrustedAuthority)
            return downloadText::untrustedAuthority(*untrustedAuthority);
        if (error != QNetworkReply::ProxyConnectionClosedError)
            return reply->errorString();
        if (const std::optional<QNetworkProxy> proxy = proxyFor(requested))
            return downloadText::proxyClosed(ProxyLoginRequest{proxy->hostName(), proxy->port()}.proxyName());
        return reply->errorString();
    }

    void failThroughTheProxy(const QString &reason)
    {
        keepOnlyWhatCanContinue();
        complete(failure(reason));
    }

    void failWriting()
    {
        writeError = partial->errorString();
        dropReply();
    }

    // What a refused response leaves of the partial: nothing, or a continuable partial as it
    // was before the response (one that never wrote to it).
    enum class Kept { nothing, asItWas };

    void refuse(const QString &reason, Kept kept)
    {
        body = Body::refused;
        refusal = {reason, kept};
        dropReply();
    }

    // Nothing more of the response is fetched: releasing the reply breaks its connection off
    // (abort() would add an error of its own to Qt's for the status), and it reports nothing more.
    void dropReply()
    {
        if (!reply)
            return;
        disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
        reply = nullptr;
    }

    // Whether the response is no longer read: written in full, refused, failed in writing, or
    // found to be the stored package.
    bool ended() const { return !reply; }

    // The body's fate, decided here and nowhere else: stored in its place, refused, or broken
    // off with the reason.
    void finish()
    {
        if (completed)
            return;
        completed = true;
        if (!ended())
            judgeTheEnd();
        if (sendWithTicket) {
            sendWithTicket = false;
            proxyAskedAgain = false;
            replaceTheManager(true);
            sendAgain();
            return;
        }
        if (loginNeeded) {
            // The run asks the user and makes the next attempt; kept bytes stay for it.
            keepOnlyWhatCanContinue();
            complete(std::make_exception_ptr(sources.required(askingProxy)));
            return;
        }
        if (judgingTheLogin) {
            judgingTheLogin = false;
            judgeTheOfferedLogin();
            return;
        }
        if (writeError) {
            partial->discard(); // gives the space back
            complete(failure(*writeError));
            return;
        }
        if (refusal) {
            // An earlier package stays untouched, and the checker is never asked.
            if (refusal->second == Kept::asItWas)
                keepOnlyWhatCanContinue();
            else
                partial->discard();
            complete(failure(refusal->first));
            return;
        }
        if (transportFailure) {
            keepOnlyWhatCanContinue();
            complete(failure(*transportFailure));
            return;
        }
        if (body == Body::notModified) {
            waitForTheHash(Waiting::storedPackage);
            return;
        }
        // Qt can end a body cut short without an error; a partial package is never passed on.
        if (expected >= 0 && written != expected) {
            keepOnlyWhatCanContinue();
            complete(failure(downloadText::cutShort(written, expected)));
            return;
        }
        origin = reply->url();
        if (body == Body::continued) {
            keptHash->endAt(written);
            waitForTheHash(Waiting::continuedBody);
            return;
        }
        place(hash->result());
    }

    // What the hash of kept or stored bytes is awaited for, once the response has said its part.
    enum class Waiting { nothing, storedPackage, continuedBody };

    void waitForTheHash(Waiting what)
    {
        waiting = what;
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
        if (!keptHash || waiting == Waiting::nothing)
            return;
        const FileHasher::Progress progress = keptHash->progress();
        if (!progress.ended) {
            // The bar shows how far the stored package has been read again.
            if (waiting == Waiting::storedPackage)
                delegate->didWriteData(progress.hashed, stored->facts().length);
            return;
        }
        const Waiting awaited = std::exchange(waiting, Waiting::nothing);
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
        markAsDownloaded(target, origin);
        // What lets the next run ask whether anything changed (a volume without extended
        // attributes keeps nothing, and the next run downloads in full).
        if (bodyValidator && digest)
            keepFacts(target, StoredPackageFacts{requested, *bodyValidator, written, *digest});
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
        sendAgain();
    }

    // Within the same run, after an answer that decided nothing: the same request again, as
    // `send` makes it now, with nothing of the earlier answer kept.
    void sendAgain()
    {
        dropReply();
        body = Body::undecided;
        expected = -1;
        written = 0;
        magic.clear();
        hash.emplace();
        transportFailure.reset();
        untrustedAuthority.reset();
        completed = false;
        send();
    }

    // At the reply's own end: whatever arrived together with it is taken, and an end that is
    // no complete response is a transport failure. A transfer that broke off before its body
    // began has nothing to decide.
    void judgeTheEnd()
    {
        const QNetworkReply::NetworkError error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool completeResponse = error == QNetworkReply::NoError || (status.isValid() && isHttpStatusError(error));
        if (completeResponse || body != Body::undecided)
            receive();
        if (ended())
            return;
        if (!completeResponse && body == Body::undecided && !loginNeeded && offered && !sendWithTicket
            && (proxyAskedAgain || isProxysCatchAll(error))) {
            judgingTheLogin = true;
            return;
        }
        if (sendWithTicket)
            return; // the ticket goes on a new connection
        // A proxy that asks for Negotiate alone, which Qt cannot answer and reports as an
        // answer it cannot read: the user's ticket, if there is one.
        if (!completeResponse && body == Body::undecided && !offered && error == QNetworkReply::UnknownNetworkError)
            if (const std::optional<QNetworkProxy> proxy = proxyFor(requested)) {
                askingProxy = *proxy;
                offered = sources.ticket(*proxy);
                sendWithTicket = offered.has_value();
                if (sendWithTicket)
                    return;
            }
        if (!completeResponse) {
            // Nothing of the program's own breaks a reply off but the transfer time-out.
            transportFailure = error == QNetworkReply::OperationCanceledError
                                   ? downloadText::silent(configuration.transferTimeout)
                                   : transportFailureText(error);
            return;
        }
        if (body == Body::awaitingMagic) // fewer bytes than any package begins with
            refuse(downloadText::notAPackage(isWebPage(reply->rawHeader("Content-Type"), magic)), Kept::asItWas);
    }

    // After a break: bytes that a strong validator vouches for stay for the next run; any
    // other partial is removed. A break before any body leaves a continuable partial as it was.
    void keepOnlyWhatCanContinue()
    {
        const bool wroteBody = body == Body::fromStart || body == Body::continued;
        if (partial->canContinueAfterBreak() && (!wroteBody || written < expected))
            partial->keep();
        else
            partial->discard();
    }

    static std::exception_ptr failure(const QString &description)
    {
        return std::make_exception_ptr(InstallerError::downloadFailed(description));
    }

    // Delivers the one outcome, the stored package or the error, and ends the session's
    // thread: a session runs one task only.
    void complete(const DownloadOutcome &outcome)
    {
        completed = true;
        if (const auto *error = std::get_if<std::exception_ptr>(&outcome))
            delegate->didCompleteWithError(*error);
        else
            delegate->didFinishDownloadingTo(std::get<QString>(outcome));
        thread()->quit();
    }

    qint64 announcedLength() const
    {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        return length.isValid() ? length.toLongLong() : -1;
    }

    const DownloadSessionConfiguration configuration;
    const std::shared_ptr<DownloadProgressDelegate> delegate;
    QNetworkAccessManager *manager = nullptr;
    QNetworkReply *reply = nullptr;
    QString target;        // where the package goes
    QString partialFolder; // where its body arrives, on the volume whose room counts
    std::optional<PartialDownload> partial;
    std::optional<Continuation> continuation; // what the request asked to continue
    QUrl requested;
    Body body = Body::undecided;
    std::optional<ResumeFacts> factsFromStart; // what a 200 lets a later run continue
    std::optional<StoredPackage> stored;       // the stored package, when its answer may show it current
    // Of the kept bytes (and then of the continued body) or of the stored package's bytes.
    std::unique_ptr<FileHasher> keptHash;
    Waiting waiting = Waiting::nothing;
    QUrl origin;                             // where the body came from, after redirections
    std::optional<QByteArray> bodyValidator; // the strong validator of the body being written
    // Of a body from its start; made on the session's thread, since the first one loads
    // the library's configuration, which the window's first frame need not wait for.
    std::optional<Sha256> hash;
    QByteArray magic;     // the first bytes of a 200, held until they show a package
    qint64 written = 0;   // bytes of the whole body in the partial
    qint64 expected = -1; // length of the whole body; -1 when not announced
    std::optional<QString> writeError;
    std::optional<std::pair<QString, Kept>> refusal;
    std::optional<QString> transportFailure;
    // Of this attempt's proxy login: which sources are left, what was offered last (until a
    // response comes), what the proxy did then.
    ProxyLoginSources sources{configuration.proxyLogins};
    std::optional<ProxyLoginSources::Offer> offered;
    QNetworkProxy askingProxy;
    bool proxyAskedAgain = false;
    bool loginNeeded = false;
    bool judgingTheLogin = false;
    bool sendWithTicket = false;   // the next request carries the ticket
    bool ticketForTheNext = false; // the manager made next does
    bool completed = false;
    // The name of the authority behind a certificate chain the system does not trust (a proxy
    // that inspects TLS with a company root, say); empty when it has none.
    std::optional<QString> untrustedAuthority;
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
