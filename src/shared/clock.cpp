// The local wall clock: the host's when it gives one, else the system's.
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "shared/shared.h"

bool local_time(const char* host_clock, struct tm& out) {
    if (host_clock && *host_clock) {
        errno = 0;
        char* end = nullptr;
        long long seconds = std::strtoll(host_clock, &end, 10);
        if (!errno && end && !*end && seconds > 0) {
            // Already local: broken down without a time zone of its own.
            time_t local = time_t(seconds);
            if (gmtime_r(&local, &out)) return true;
        }
    }
    time_t now = time(nullptr);
    return now != time_t(-1) && localtime_r(&now, &out);
}
