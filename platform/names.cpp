// The local host's name and the services database: the same socket-layer
// calls on every platform, so both back ends share them.
#include "names.h"

#include <cstdio>

#ifndef _WIN32
#include <arpa/inet.h>
#include <unistd.h>
#endif

namespace {
// The length gethostname takes: a size on POSIX, an int in Windows Sockets.
#ifdef _WIN32
using host_name_size = int;
#else
using host_name_size = size_t;
#endif
} // namespace

bool vl_names_local_host(char *out, size_t size) noexcept {
    if (size == 0 || gethostname(out, static_cast<host_name_size>(size)) != 0)
        return false;
    out[size - 1] = '\0';
    return true;
}

bool vl_names_service(unsigned port, const char *protocol, char *out, size_t size) noexcept {
    const struct servent *s =
        getservbyport(static_cast<int>(htons(static_cast<uint16_t>(port))), protocol);
    if (!s || !s->s_name || size == 0)
        return false;
    std::snprintf(out, size, "%s", s->s_name);
    return true;
}
