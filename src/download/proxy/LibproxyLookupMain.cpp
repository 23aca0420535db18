// The proxy lookup's own process (see LibproxyLookup.h). It holds nothing of the program's: the
// program ends it when its limit has passed.

#include <proxy.h>

#include <cstdio>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // Ended with the program that asked, so that a script that loops never outlives it.
    const pid_t asker = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != asker || argc != 2)
        return 2;
    pxProxyFactory *factory = px_proxy_factory_new();
    if (char **proxies = factory ? px_proxy_factory_get_proxies(factory, argv[1]) : nullptr) {
        for (char **proxy = proxies; *proxy; ++proxy)
            std::printf("%s\n", *proxy);
        px_proxy_factory_free_proxies(proxies);
    }
    std::fflush(stdout);
    // Not through exit(): the script engine's clean-up at the end crashes.
    _exit(0);
}
