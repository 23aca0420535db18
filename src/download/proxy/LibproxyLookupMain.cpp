// The proxy lookup's own process (see LibproxyLookup.h). It holds nothing of the program's: the
// program ends it when its limit has passed.

#include <proxy.h>

#include <cstdio>
#include <cstring>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char *[])
{
    // Ended with the program that asked, so that a script that loops never outlives it.
    const pid_t asker = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != asker || argc != 1)
        return 2;
    char address[4096];
    if (!std::fgets(address, sizeof address, stdin))
        return 2;
    address[std::strcspn(address, "\r\n")] = '\0';
    pxProxyFactory *factory = px_proxy_factory_new();
    char **proxies = factory ? px_proxy_factory_get_proxies(factory, address) : nullptr;
    if (!proxies)
        _exit(3);
    for (char **proxy = proxies; *proxy; ++proxy)
        std::printf("%s\n", *proxy);
    px_proxy_factory_free_proxies(proxies);
    // Not through exit(): the script engine's clean-up at the end crashes.
    _exit(std::fflush(stdout) == 0 ? 0 : 3);
}
