// The yardstick for Qt's own HTTP stack: one GET with QNetworkAccessManager, the body read and
// thrown away, nothing else. Prints: seconds bytes
//   qt_ceiling URL CA_PEM
#include "ProcessSetup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Qt picks its event loop while the application object is built, so the environment must be
    // set before that.
    prepareProcess();
    QCoreApplication application(argc, argv);
    prepareTls();
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(arguments[1])};
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A hand-set Accept-Encoding also turns off Qt's automatic decompression, so the bytes counted
    // are those the server sent.
    request.setRawHeader("Accept-Encoding", "identity");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(arguments[2]);
    request.setSslConfiguration(tls);
    QElapsedTimer clock;
    // Started before the request, so name lookup, connecting and the TLS handshake count too.
    clock.start();
    QNetworkReply *reply = manager.get(request);
    qint64 bytes = 0;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { bytes += reply->readAll().size(); });
    QObject::connect(reply, &QNetworkReply::finished, [&] {
        // Takes whatever is still buffered since the last readyRead, so that the total is
        // complete.
        bytes += reply->readAll().size();
        QCoreApplication::exit(reply->error() == QNetworkReply::NoError ? 0 : 1);
    });
    const int status = QCoreApplication::exec();
    // Printed after a failed transfer too; only the exit status tells the two apart.
    std::printf("%.3f %lld\n", double(clock.nsecsElapsed()) / 1e9, static_cast<long long>(bytes));
    return status;
}
