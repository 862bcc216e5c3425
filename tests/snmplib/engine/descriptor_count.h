// The number of descriptors the process holds, for tests that check that a
// start-up, an open or a failure leaves none behind.
#pragma once

#include <dirent.h>

namespace vltest_session {

inline int open_descriptors() {
    int count = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++count;
        closedir(d);
    }
    return count;
}

} // namespace vltest_session
