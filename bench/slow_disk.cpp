// Preloaded into a benchmark run (LD_PRELOAD): writes to regular files under $SLOW_DISK_DIR go at
// most $SLOW_DISK_MIB_PER_S, as on a disk slower than the network; every other write is left
// alone. The writer is held after each write until its bytes are due, as a full disk queue
// holds it.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct SlowDisk {
    std::string folder;
    double bytesPerSecond = 0;
    std::mutex mutex;
    std::optional<Clock::time_point> first; // the pace is counted from the first slowed write
    double written = 0;

    SlowDisk()
    {
        const char *dir = std::getenv("SLOW_DISK_DIR");
        const char *rate = std::getenv("SLOW_DISK_MIB_PER_S");
        if (dir && rate) {
            folder = std::string(dir) + '/';
            bytesPerSecond = std::atof(rate) * 1024 * 1024;
        }
    }

    bool holds(int descriptor) const
    {
        struct stat status {};
        if (bytesPerSecond <= 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
            return false;
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        char path[PATH_MAX];
        const ssize_t length = ::readlink(link, path, sizeof path);
        return length > 0 && std::string_view(path, size_t(length)).starts_with(folder);
    }

    Clock::time_point due(ssize_t bytes)
    {
        const std::lock_guard lock(mutex);
        if (!first)
            first = Clock::now();
        written += double(bytes);
        return *first
               + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(written / bytesPerSecond));
    }
};

SlowDisk &slowDisk()
{
    static SlowDisk disk;
    return disk;
}

} // namespace

extern "C" ssize_t write(int descriptor, const void *data, size_t size)
{
    using Write = ssize_t (*)(int, const void *, size_t);
    static const auto real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    const ssize_t done = real(descriptor, data, size);
    if (done > 0 && slowDisk().holds(descriptor))
        std::this_thread::sleep_until(slowDisk().due(done));
    return done;
}
