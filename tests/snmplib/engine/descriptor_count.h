// The number of descriptors the process holds, for tests that check that a
// start-up, an open or a failure leaves none behind.
#pragma once

#ifndef _WIN32
#include <dirent.h>
#endif

namespace vltest_session {

// Windows keeps no list of a process's descriptors to count: there every
// count is 0, and the comparisons check nothing.
inline int open_descriptors() {
    int count = 0;
#ifndef _WIN32
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++count;
        closedir(d);
    }
#endif
    return count;
}

} // namespace vltest_session
