// The number of descriptors the process holds, for tests that check that a
// start-up, an open or a failure leaves none behind.
#pragma once

#ifdef _WIN32
#include "net.h"
#else
#include <dirent.h>
#endif

namespace vltest_session {

// Windows keeps no list of a process's handles: there the count is of the
// sockets, found by asking each small handle value for its socket type.
inline int open_descriptors() {
    int count = 0;
#ifdef _WIN32
    for (int handle = 4; handle < 16384; handle += 4) {
        int type = 0;
        socklen_t length = sizeof type;
        if (vl_net_getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) == 0)
            ++count;
    }
#else
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++count;
        closedir(d);
    }
#endif
    return count;
}

} // namespace vltest_session
