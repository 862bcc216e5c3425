// Local host, service and address names from the C library.
#include "../names.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

bool vl_names_local_host(char *out, size_t size) noexcept {
    if (size == 0 || gethostname(out, size) != 0)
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

bool vl_names_address_text(int family, const unsigned char *address, char *out,
                           size_t size) noexcept {
    return inet_ntop(family, address, out, static_cast<socklen_t>(size)) != nullptr;
}
