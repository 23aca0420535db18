// Preloaded into a program under test: a name lookup of any name ending in ".hang.test" never
// comes back (it sleeps for five minutes), as behind a name server that swallows queries; all
// others go through.

#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>

extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **result)
{
    using Getaddrinfo = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
    static const auto real = reinterpret_cast<Getaddrinfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    constexpr char hanging[] = ".hang.test";
    const size_t length = node ? std::strlen(node) : 0;
    if (length >= sizeof hanging - 1 && std::strcmp(node + length - (sizeof hanging - 1), hanging) == 0) {
        sleep(300);
        return EAI_AGAIN;
    }
    return real(node, service, hints, result);
}
