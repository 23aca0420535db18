// Preloaded into a program under test: every flock() on a file under $NO_LOCKS_UNDER fails as it
// does on a volume without locks (SMB, NFS without its lock service); all others go through.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int flock(int descriptor, int operation)
{
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    const char *under = std::getenv("NO_LOCKS_UNDER");
    if (under != nullptr && *under != '\0') {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        char path[PATH_MAX];
        const ssize_t length = readlink(link, path, sizeof path - 1);
        if (length > 0) {
            path[length] = '\0';
            if (std::strncmp(path, under, std::strlen(under)) == 0) {
                errno = EOPNOTSUPP;
                return -1;
            }
        }
    }
    return real(descriptor, operation);
}
