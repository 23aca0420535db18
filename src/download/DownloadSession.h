#pragma once

#include "download/DownloadLimits.h"
#include "download/files/PackageTarget.h"
#include "download/proxy/SystemProxy.h"
#include "download/proxylogin/ProxyLoginSources.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class DownloadProgressDelegate;

// What a session is set up with; the defaults are the platform's.
struct DownloadSessionConfiguration {
    // A PEM file whose certificates are trusted in addition to the system's roots; none when
    // empty. The TLS settings themselves are made on the session's thread.
    QString extraCaCertificates;
    // Gives up after this long without data.
    std::chrono::milliseconds transferTimeout = downloadLimit::silence;
    // The user's Downloads folders, asked on the session's thread: the package goes into the
    // first, and its body arrives beside it, so that placing it is a rename.
    DownloadFolders downloadFolders = platformDownloadFolders;
    // What the run has learned of the proxy's logins, with the user's login for this attempt.
    ProxyLogins proxyLogins;
    // Where the logins for a proxy that asks come from.
    ProxyLoginLookups proxyLoginLookups = platformProxyLoginLookups();
    // The ways to the server the run has settled; none: the session settles them before its
    // first request, asking `proxyWayLookup`, and gives up on a proxy script after
    // `proxyScriptLimit`.
    std::optional<ProxyWays> proxyWays;
    ProxyWayLookup proxyWayLookup = platformProxyWayLookup();
    std::chrono::milliseconds proxyScriptLimit = downloadLimit::proxyScript;
    // A proxy that has not set up the tunnel within this long is passed over for the next way.
    std::chrono::milliseconds proxyAnswerLimit = downloadLimit::proxyAnswer;
};

// The HTTPS download service. A session owns a thread of its own on which all its network
// work and all reports to its delegate happen, one after the other. It runs one download
// task, which follows redirections, streams the body into the partial file, decides once what
// becomes of it (stored in its place, refused, or broken off) and reports progress and then
// that one outcome: file ready, a login the user must give, or completed with an error.
// Releasing the session cancels nothing: its thread finishes the task, delivers the last report,
// and then winds itself down. When a proxy wants a login that only the user can give, the task
// ends with ProxyLoginRequired, keeping what it can continue, and the run asks the user between
// attempts. The ways the system names are settled before the first request and carried into the
// run's next attempt with the login; a way that cannot be reached gives way to the next.
class DownloadSession {
public:
    DownloadSession(DownloadSessionConfiguration configuration, std::shared_ptr<DownloadProgressDelegate> delegate);
    ~DownloadSession();

    DownloadSession(const DownloadSession &) = delete;
    DownloadSession &operator=(const DownloadSession &) = delete;

    // Starts one GET of the location at once. Call once per session.
    void startDownloadTask(const QUrl &location);

private:
    class Task;
    Task *task; // deletes itself on its thread after the completion report
};
