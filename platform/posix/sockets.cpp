// Socket start-up and the host name on POSIX sockets.
#include "sockets.h"

#include <csignal>
#include <unistd.h>

int vl_sockets_startup(int major, int minor) {
    if (major < 1 || (major == 1 && minor < 1))
        return vl_sockets_version_not_supported;
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

int vl_sockets_cleanup() {
    return 0;
}

int vl_sockets_host_name(char *buffer, size_t size) {
    if (!buffer || size == 0 || gethostname(buffer, size) != 0)
        return -1;
    buffer[size - 1] = '\0';
    return 0;
}
