// Local sockets on Windows: this build has no AF_UNIX support, and every
// call fails as on a system without it.
#include "local_sockets.h"

#include <cerrno>

size_t vl_local_max_path() noexcept {
    return 107;
}

int vl_local_listen(const char *, int, vl_local_identity *) noexcept {
    errno = EAFNOSUPPORT;
    return -1;
}

int vl_local_connect(const char *) noexcept {
    errno = EAFNOSUPPORT;
    return -1;
}

bool vl_local_trusted(const char *) noexcept {
    return false;
}

int vl_local_accept(int) noexcept {
    errno = EAFNOSUPPORT;
    return -1;
}

int vl_local_remove(const char *, const vl_local_identity &) noexcept {
    errno = EAFNOSUPPORT;
    return -1;
}

int vl_local_set_access(const char *, unsigned, unsigned, long, long) noexcept {
    errno = EAFNOSUPPORT;
    return -1;
}
