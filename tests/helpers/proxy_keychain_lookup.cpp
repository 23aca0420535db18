// The program's lookup of a proxy's login in the system's keychain, for the keychain table of
// the Mac test run, which puts throwaway items into a keychain of its own first.
//   proxy_keychain_lookup HOST PORT   prints "USER PASSWORD" of the login found, or "none"

#include "download/proxylogin/ProxyKeychain.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool number = false;
    const uint port = arguments.value(2).toUInt(&number);
    if (arguments.size() != 3 || !number || port > 65535)
        return 2;
    const std::optional<ProxyLogin> login = systemProxyLogin(arguments[1], quint16(port));
    std::printf("%s\n", login ? qPrintable(login->user + u' ' + login->password) : "none");
    return 0;
}
