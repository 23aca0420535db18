#pragma once

#include "download/attempt/AttemptEnd.h"
#include "download/attempt/ResponseJudgement.h"
#include "download/attempt/RunStorage.h"
#include "download/proxylogin/ProxyLoginExchange.h"
#include "download/transport/CurlTransfer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Where an attempt's progress goes: the bytes of the whole body written, and its length (-1 when
// not announced).
using ReportProgress = std::function<void(qint64 written, qint64 expected)>;

// What an attempt works with that belongs to the run: its files, where its progress goes, the
// location asked for, the limits without data and for a proxy's answer, and the logins a proxy
// may be offered.
struct AttemptRun {
    RunStorage &files;
    ReportProgress progress;
    ProxyLoginSources &sources;
    const QUrl &requested;
    std::chrono::milliseconds transferTimeout;
    std::chrono::milliseconds proxyAnswerLimit;
};

// All of one request and its response. Each request gets a new one, whole; the old one's
// transfer is broken off with it. It takes the response's bytes as the one judgement of the
// response says (written, kept, refused or broken off); what its end leads to is decided by the
// session. Made and used on the session's thread.
struct DownloadAttempt {
    DownloadAttempt(AttemptRun run, AskedFor asked, ProxyWay route, std::optional<ProxyLoginSources::Offer> carried)
        : run(run), asked(std::move(asked)), route(std::move(route)), carried(std::move(carried))
    {
    }

    // What the transport is asked for.
    TransferRequest request(const QString &extraCaCertificates) const;
    // Takes a piece of the body as it arrives; false once nothing more of it is wanted.
    bool receive(const char *data, qint64 size);
    // At the transfer's end: a response without a body is judged now, an end that is no
    // complete response is a transport failure unless the proxy's answer leads on, and the
    // body's end is made known to its hash.
    void takeTheEnd(const TransferEnd &end);
    // What its end is decided from, with the hash as far as the run's files know it.
    EndSeen endSeen() const;

    const AttemptRun run;
    const AskedFor asked;
    const ProxyWay route;
    const std::optional<ProxyLoginSources::Offer> carried; // what it offers the proxy
    std::unique_ptr<CurlTransfer> transfer;
    bool reading = true;   // false once nothing more of the response is wanted
    ResponseSeen response; // once its head came
    Room room;             // as it was when the head came
    std::optional<ResponseVerdict> verdict;
    qint64 written = 0;     // bytes of the whole body in the partial
    qint64 expected = -1;   // length of the whole body; -1 when not announced
    bool endProven = false; // the transport proved the body's end
    std::optional<AttemptFailure> failure;
    std::optional<ProxyTurn> proxyTurn; // when the proxy did not open the tunnel
    QUrl origin;                        // where the response came from, after redirections
    std::optional<Awaited> awaited;     // the end waits for this hash
    bool ended = false;                 // the transfer's end has been taken up

private:
    void takeTheHead();
    // Carries out the verdict on what has been seen of the response so far.
    void judge();
    void store(const char *data, qint64 size);
    void fail(const QString &reason, Kept kept);
};

// The request headers of the one GET: a continuation's range, or conditional on the stored
// package's ETag, or plain; never a compressed body.
QList<QByteArray> requestHeaders(const AskedFor &asked);

// What the final response's head says.
ResponseSeen headOf(const TransferHead &head);
