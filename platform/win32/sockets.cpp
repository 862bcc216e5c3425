// Socket start-up and the host name on Windows Sockets 2.
#include "sockets.h"

#include "net.h"

int vl_sockets_startup(int major, int minor) {
    // The library needs at least version 1.1.
    if (major < 1 || (major == 1 && minor < 1))
        return vl_sockets_version_not_supported;
    WSADATA data{};
    const int rc = WSAStartup(MAKEWORD(major, minor), &data);
    if (rc != 0)
        return rc;
    if (LOBYTE(data.wVersion) != major || HIBYTE(data.wVersion) != minor) {
        WSACleanup();
        return vl_sockets_version_not_supported;
    }
    return 0;
}

int vl_sockets_cleanup() {
    return WSACleanup();
}

int vl_sockets_host_name(char *buffer, size_t size) {
    if (!buffer || size == 0 || gethostname(buffer, static_cast<int>(size)) != 0)
        return -1;
    buffer[size - 1] = '\0';
    return 0;
}
