#include "download/DownloadSession.h"

#include "download/DownloadProgressDelegate.h"
#include "download/attempt/DownloadAttempt.h"
#include "download/files/RunStorage.h"
#include "download/proxy/SystemProxy.h"
#include "download/texts/DownloadTexts.h"
#include "download/transport/CurlTransfer.h"
#include "shared/InstallerError.h"
#include "shared/Overloaded.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <memory>
#include <optional>
#include <utility>

namespace {

std::exception_ptr failure(const QString &description)
{
    return std::make_exception_ptr(InstallerError::downloadFailed(description));
}

} // namespace

// An attempt's life, as the session pumps it:
//
//   goTo(address)   the ways for the address settled (once), then send()
//   send()          a new DownloadAttempt and its CurlTransfer; nothing of the last one kept
//   receive()       the head with the first piece (takeTheHead), then each piece: the attempt
//                   says judge, write or stop, and the session carries it out on the files
//   end()           the transfer's end, a body without a head's piece judged first; the proxy's
//                   refusal turned into its next step
//   decideTheEnd()  the pure decision, again whenever the awaited hash comes further
//   carryOut()      the one step: another offer, the user asked, fail, wait, place, take the
//                   stored package, ask plainly, follow a redirection, the next way, HTTP/1.1;
//                   each either sends the next attempt or completes the session
//
// Moved to the session's thread before its first call; all its work runs there. It holds what
// belongs to the run (its files, which logins the proxy was offered, the ways settled, where the
// requests go, how far the bar has come), the one attempt under way and its transfer, and carries
// out each step the attempt asks for: the only code that touches the transfer, the files and the
// delegate.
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
        goTo(requested);
    }

private:
    // The next request goes to `address`, the way the system names for it: settled once for each
    // address, or carried from the run's earlier attempt that went there.
    void goTo(const QUrl &address)
    {
        target = address;
        if (configuration.proxyWays && configuration.proxyWays->location == address)
            ways = *configuration.proxyWays;
        if (ways.location == address) {
            send();
            return;
        }
        // A script not read in time stays unread for the run: without it the system goes direct,
        // and asking again would wait out its limit at every address.
        const std::optional<ProxyWays> &carriedWays = configuration.proxyWays;
        if (ways.unreadScript || (carriedWays && carriedWays->unreadScript)) {
            ProxyWays unread;
            unread.unreadScript = ways.unreadScript ? ways.unreadScript : carriedWays->unreadScript;
            unread.location = address;
            ways = std::move(unread);
            send();
            return;
        }
        settleProxyWays(address, configuration.proxyWayLookup, configuration.proxyScriptLimit, this,
                        [this](ProxyWays settled) {
                            ways = std::move(settled);
                            send();
                        });
    }

    // A new attempt: the request as the run's state makes it now, nothing of an earlier one kept.
    // Replaces the attempt, so it is the last thing any caller does.
    void send()
    {
        if (ways.lookupFailed) {
            files.afterFailure(Kept::whatCanContinue);
            complete(failure(downloadText::proxyLookupFailed()));
            return;
        }
        if (const ProxyWay &way = ways.current(); way && !way->understood()) {
            // Never the direct way in its place: the configuration did not name that.
            files.afterFailure(Kept::whatCanContinue);
            complete(failure(
                toldAfterTheWays(ways, downloadText::proxySchemeUnknown(way->endpoint.name(), way->scheme), false)));
            return;
        }
        transfer.reset(); // the last attempt's, broken off
        // A login the proxy took earlier in the run goes with every later request through it: a
        // redirection's tunnel is a new one, which the proxy asks for again.
        std::optional<ProxyLoginSources::Offer> offer = std::exchange(carried, std::nullopt);
        if (const ProxyWay &way = ways.current(); !offer && way)
            offer = sources.acceptedBy(way->endpoint);
        attempt = std::make_unique<DownloadAttempt>(requested, target, files.asked(), ways.current(), std::move(offer),
                                                    configuration.transferTimeout);
        attemptEnded = false;
        awaited.reset();
        TransferRequest request = attempt->request(configuration.proxyAnswerLimit, configuration.extraCaCertificates);
        request.http1Only = http1Only;
        transfer = std::make_unique<CurlTransfer>(
            request, [this](const char *data, qint64 size) { return receive(QByteArrayView(data, size)); },
            [this](const TransferEnd &end) { this->end(end); }, this);
    }

    // A piece of the body: the head is taken with the first, and each is taken as the attempt says.
    bool receive(QByteArrayView bytes)
    {
        if (!attempt->judged())
            takeTheHead(headOf(transfer->head()));
        if (attempt->reading())
            take(attempt->piece(bytes));
        return attempt->reading();
    }

    // The response's head: whatever the request offered the proxy, the proxy took, since it
    // let the request through.
    void takeTheHead(const ResponseSeen &seen)
    {
        if (const ProxyWay &way = attempt->route(); way && attempt->carried())
            sources.accepted(way->endpoint, *attempt->carried());
        take(attempt->head(seen, transfer->head().location, files.room()));
    }

    // Carries out what the attempt made of what arrived; a step that cannot be carried out fails it.
    void take(const TakeStep &step)
    {
        std::visit(Overloaded{[](const takeStep::Nothing &) {}, [](const takeStep::Stop &) {},
                              [this](const takeStep::Write &write) { store(write.bytes); },
                              [this](const takeStep::Judge &judged) {
                                  if (judged.dropsKept)
                                      files.dropKept();
                                  if (judged.verdict.kind == ResponseVerdict::Kind::fromStart
                                      && !files.startOver(judged.facts)) {
                                      attempt->failed(files.errorString());
                                      return;
                                  }
                                  if (judged.verdict.kind == ResponseVerdict::Kind::continued) {
                                      const std::optional<qint64> kept = files.continueKept();
                                      if (!kept) {
                                          attempt->failed(files.errorString());
                                          return;
                                      }
                                      attempt->continuesAfter(*kept);
                                      progress(*kept, attempt->expected()); // where the kept bytes end
                                  }
                                  if (!judged.write.isEmpty())
                                      store(judged.write);
                              }},
                   step);
    }

    void store(QByteArrayView bytes)
    {
        if (!files.write(bytes.data(), bytes.size())) {
            attempt->failed(files.errorString());
            return;
        }
        attempt->wrote(bytes.size());
        files.bodyGrew(attempt->written(), false);
        progress(attempt->written(), attempt->expected());
    }

    // The transfer has ended: what its end means is taken, and the end decided.
    void end(const TransferEnd &transferEnd)
    {
        DownloadAttempt &now = *attempt;
        if (std::exchange(attemptEnded, true))
            return;
        if (!now.judged() && now.reading() && transferEnd.code == 0) { // a response without a body
            ResponseSeen seen = headOf(transfer->head());
            seen.bodyEnded = true;
            takeTheHead(seen);
        }
        take(now.end(transferEnd));
        if (const std::optional<ProxyFinding> &refusal = now.refusal())
            now.proxyAnswered(afterTheProxysAnswer(*refusal, now.carried(), sources, *now.route(), target));
        if (now.bodyWhole())
            files.bodyGrew(now.written(), true);
        carryOut(decideTheEnd(endSeen()));
    }

    // Whenever the awaited hash has come further: the end is decided again.
    void hashChanged()
    {
        if (attempt && awaited)
            carryOut(decideTheEnd(endSeen()));
    }

    EndSeen endSeen() const
    {
        return attempt->endSeen(files.hashSeen(), files.candidateIsPartial(), ways.anotherAfter(),
                                redirects < downloadLimit::redirects);
    }

    // Each case is the last thing its caller does: it may replace the attempt or end the task.
    void carryOut(const EndVerdict &verdict)
    {
        std::visit(Overloaded{
                       [this](const endStep::SendTheOffer &step) {
                           carried = step.offer;
                           send();
                       },
                       [this](const endStep::AskTheUser &step) {
                           // The run asks the user and makes the next attempt; kept bytes stay for it.
                           ProxyLoginRequired required = sources.required(step.proxy);
                           required.ways = ways;
                           files.afterFailure(Kept::whatCanContinue);
                           complete(std::move(required));
                       },
                       [this](const endStep::Fail &step) {
                           // An earlier package stays untouched, and the checker is never asked.
                           files.afterFailure(step.kept);
                           complete(failure(toldAfterTheWays(ways, step.reason, step.unreachable)));
                       },
                       [this](const endStep::WaitForTheHash &step) {
                           awaited = step.awaited;
                           // The bar shows how far the stored package or the whole partial has been read again.
                           if (step.awaited != Awaited::body)
                               progress(files.hashedSoFar(), files.candidateLength());
                       },
                       [this](const endStep::Place &step) { place(step); },
                       [this](const endStep::TakeStored &) {
                           progress(files.candidateLength(), files.candidateLength());
                           files.takeStored();
                           complete(files.target());
                       },
                       [this](const endStep::AskPlainly &) {
                           files.dropKept();
                           send();
                       },
                       [this](const endStep::FollowTheRedirect &step) {
                           // What is kept stays: the same request goes on, to another address.
                           ++redirects;
                           goTo(step.to);
                       },
                       [this](const endStep::AskOverHttp1 &) {
                           // For the rest of the run: a redirection's server would answer alike.
                           http1Only = true;
                           send();
                       },
                       [this](const endStep::TryTheNextWay &) {
                           // Nothing came: what is kept stays as it was, and the login offered goes with the
                           // proxy it was offered to.
                           ways.passOver();
                           send();
                       },
                   },
                   verdict);
    }

    // The body is whole in the partial, and the facts hold the digest of exactly its bytes.
    void place(const endStep::Place &step)
    {
        if (step.readBack) { // a whole partial, read again
            const qint64 length = files.candidateLength();
            progress(length, length);
        }
        if (const std::optional<QString> reason = files.place(step.origin, step.facts)) {
            // The file system's own error, without the download's prefix.
            complete(std::make_exception_ptr(PlatformError(*reason)));
            return;
        }
        complete(files.target());
    }

    // The bar never moves back within a run: a stored package read back, found changed and asked
    // for again, shows its new body only once it has come further than the reading had.
    void progress(qint64 written, qint64 expected)
    {
        if (expected > 0) {
            const double fraction = double(written) / double(expected);
            if (fraction < shown)
                return;
            shown = fraction;
        }
        delegate->didWriteData(written, expected);
    }

    // Delivers the one outcome and ends the session's thread: a session runs one task only.
    void complete(DownloadOutcome outcome)
    {
        transfer.reset(); // broken off
        attempt.reset();  // no later report of the hasher reaches it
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
    QUrl requested; // the package's location
    QUrl target;    // where the next request goes: the location, or a redirection's target
    int redirects = 0;
    bool http1Only = false; // a body's end could not be proven over HTTP/2
    // The hasher's reports reach the session on its own thread, in order.
    RunStorage files{[this] {
        QMetaObject::invokeMethod(
            this, [this] { hashChanged(); }, Qt::QueuedConnection);
    }};
    // Which logins this session has offered; the setting's is the one written with the way.
    ProxyLoginSources sources{configuration.proxyLogins, configuration.proxyLoginLookups};
    // What the next request offers the proxy, after it refused the last one.
    std::optional<ProxyLoginSources::Offer> carried;
    // Which way the next request takes; settled before the first.
    ProxyWays ways;
    std::unique_ptr<DownloadAttempt> attempt;
    std::unique_ptr<CurlTransfer> transfer; // the attempt's
    bool attemptEnded = false;              // its transfer's end has been taken up
    std::optional<Awaited> awaited;         // its end waits for this hash
    double shown = 0;                       // the furthest fraction the bar has shown
};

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
            // A thread that reads a stored package from a hung volume is not waited for longer.
            thread->wait(QDeadlineTimer(downloadLimit::sessionEnd));
        });
    thread->start();
}

DownloadSession::~DownloadSession() = default;

void DownloadSession::startDownloadTask(const QUrl &location)
{
    QMetaObject::invokeMethod(
        task, [task = task, location] { task->start(location); }, Qt::QueuedConnection);
}
