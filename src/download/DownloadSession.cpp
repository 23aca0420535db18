#include "download/DownloadSession.h"

#include "download/DownloadProgressDelegate.h"
#include "download/SessionThread.h"
#include "download/attempt/DownloadAttempt.h"
#include "download/files/RunStorage.h"
#include "download/proxy/SystemProxy.h"
#include "download/transport/CurlTransfer.h"
#include "shared/InstallerError.h"
#include "shared/Overloaded.h"

#include <QThread>

#include <memory>
#include <optional>
#include <utility>

// An attempt's life, as the session pumps it:
//
//   goTo(address)  the ways to it, settled once for each address
//   send()         a new DownloadAttempt and its CurlTransfer
//   the head with the first piece, each piece, the end: the attempt answers each with a step,
//                  which take() carries out on the files
//   decide()       at the end, and again as the hash comes further
//   carryOut()     what was decided: the next attempt (send, goTo), or the session's one outcome
//
// On the session's thread, where it is moved before its first call. It holds what belongs to the
// run (its files, the proxy's logins, the ways settled, where the requests go), the one attempt
// under way and its transfer: the only code that touches the transfer, the files and the delegate.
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
    static std::exception_ptr failure(const QString &description)
    {
        return std::make_exception_ptr(InstallerError::downloadFailed(description));
    }

    // The next request goes to `address`, the way the system names for it.
    void goTo(const QUrl &address)
    {
        target = address;
        if (std::optional<ProxyWays> known = knownWaysFor(address, ways, configuration.proxyWays)) {
            ways = std::move(*known);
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
        if (const std::optional<QString> why = whyNotTaken(ways)) {
            // Never the direct way in its place: the configuration did not name that.
            files.afterFailure(Kept::whatCanContinue);
            complete(failure(*why));
            return;
        }
        transfer.reset(); // the last attempt's, broken off
        attempt = std::make_unique<DownloadAttempt>(requested, target, files.asked(), ways.current(),
                                                    std::exchange(carried, std::nullopt), sources,
                                                    configuration.transferTimeout);
        TransferRequest request = attempt->request(configuration.proxyAnswerLimit, configuration.extraCaCertificates);
        request.http1Only = http1Only;
        transfer = std::make_unique<CurlTransfer>(
            request,
            [this](const TransferHead *head, QByteArrayView bytes) {
                return (!head || take(attempt->head(*head, files.room()))) && take(attempt->piece(bytes));
            },
            [this](const TransferEnd &end) { ended(end); }, this);
    }

    void ended(const TransferEnd &end)
    {
        take(attempt->end(end, files.room()));
        transfer.reset(); // over: from now on the attempt can wait for nothing but the hash
        decide();
    }

    // Carries out what the attempt made of what arrived; false: nothing more of the response is
    // read. A step that cannot be carried out fails the attempt.
    bool take(const TakeStep &step)
    {
        return std::visit(Overloaded{[](const takeStep::Nothing &) { return true; },
                                     [](const takeStep::Stop &) { return false; },
                                     [this](const takeStep::Write &write) {
                                         if (!write.bytes.isEmpty() && !files.write(write.bytes, write.length))
                                             return take(attempt->failed(files.errorString()));
                                         delegate->didWriteData(write.length, write.expected);
                                         return true;
                                     },
                                     [this](const takeStep::Ended &ended) {
                                         files.bodyEnded(ended.length);
                                         return false;
                                     },
                                     [this](const takeStep::Judge &judged) {
                                         if (judged.dropsKept)
                                             files.dropKept();
                                         if (!files.open(judged.opens, judged.facts))
                                             return take(attempt->failed(files.errorString()));
                                         return (!judged.write || take(*judged.write)) && judged.more;
                                     }},
                          step);
    }

    // Whenever the hash has come further: an attempt whose transfer has ended waits for nothing else.
    void hashCameFurther()
    {
        if (attempt && !transfer)
            decide();
    }

    // At the attempt's end, and again whenever the hash has come further while it waits for it.
    void decide()
    {
        carryOut(attempt->decide(files.hashSeen(), files.candidateIsPartial(), ways.anotherAfter(),
                                 redirects < downloadLimit::redirects));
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
                           complete(failure(toldAfterTheWays(ways, toldAs(step.cause), step.unreachable)));
                       },
                       [this](const endStep::WaitForTheHash &step) {
                           // The bar shows how far the stored package or the whole partial has been read again.
                           if (step.awaited != Awaited::body)
                               delegate->didWriteData(files.hashedSoFar(), files.candidateLength());
                       },
                       [this](const endStep::Place &step) {
                           // The body is whole in the partial, and the facts hold the digest of its bytes.
                           if (step.readBack) // a whole partial, read again
                               delegate->didWriteData(files.candidateLength(), files.candidateLength());
                           // A failure in the file system's own words, without the download's prefix.
                           const std::optional<QString> reason = files.place(step.origin, step.facts);
                           complete(reason ? DownloadOutcome(std::make_exception_ptr(PlatformError(*reason)))
                                           : files.target());
                       },
                       [this](const endStep::TakeStored &) {
                           delegate->didWriteData(files.candidateLength(), files.candidateLength());
                           files.takeStored();
                           complete(files.target());
                       },
                       [this](const endStep::AskPlainly &) {
                           files.dropKept();
                           send();
                       },
                       [this](const endStep::FollowTheRedirect &step) {
                           // What is kept stays: the same request goes on, to another address.
                           attempt.reset(); // decided: nothing that comes before the next is for it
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

    // Delivers the one outcome and ends the session's thread: a session runs one task only.
    void complete(DownloadOutcome outcome)
    {
        transfer.reset(); // broken off
        attempt.reset();  // no later report of the hasher reaches it
        std::visit(
            Overloaded{[this](QString &path) { delegate->didFinishDownloadingTo(path); },
                       [this](ProxyLoginRequired &required) { delegate->didRequireProxyLogin(std::move(required)); },
                       [this](std::exception_ptr &error) { delegate->didCompleteWithError(std::move(error)); }},
            outcome);
        thread()->quit();
    }

    const DownloadSessionConfiguration configuration;
    const std::shared_ptr<DownloadProgressDelegate> delegate;
    QUrl requested; // the package's location
    QUrl target;    // where the next request goes: the location, or a redirection's target
    int redirects = 0;
    bool http1Only = false; // a body's end could not be proven over HTTP/2
    // The hasher's reports reach the session on its own thread, in order.
    RunStorage files{[this] { QMetaObject::invokeMethod(this, &Task::hashCameFurther, Qt::QueuedConnection); }};
    // Which logins this session has offered; the setting's is the one written with the way.
    ProxyLoginSources sources{configuration.proxyLogins, configuration.proxyLoginLookups};
    // What the next request offers the proxy, after it refused the last one.
    std::optional<ProxyLoginSources::Offer> carried;
    // Which way the next request takes; settled before the first.
    ProxyWays ways;
    std::unique_ptr<DownloadAttempt> attempt;
    std::unique_ptr<CurlTransfer> transfer; // the attempt's, until it ends
};

DownloadSession::DownloadSession(DownloadSessionConfiguration configuration,
                                 std::shared_ptr<DownloadProgressDelegate> delegate)
    : task(new Task(std::move(configuration), std::move(delegate)))
{
    startOnItsOwnThread(task, "download");
}

DownloadSession::~DownloadSession() = default;

void DownloadSession::startDownloadTask(const QUrl &location)
{
    QMetaObject::invokeMethod(
        task, [task = task, location] { task->start(location); }, Qt::QueuedConnection);
}
