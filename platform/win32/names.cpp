// Local host, service and address names from Windows Sockets.
#include "../names.h"

#include <cstdio>
#include <cstring>

bool vl_names_local_host(char *out, size_t size) noexcept {
    if (size == 0 || gethostname(out, static_cast<int>(size)) != 0)
        return false;
    out[size - 1] = '\0';
    return true;
}

bool vl_names_service(unsigned port, const char *protocol, char *out, size_t size) noexcept {
    const struct servent *s =
        getservbyport(static_cast<int>(htons(static_cast<u_short>(port))), protocol);
    if (!s || !s->s_name || size == 0)
        return false;
    std::snprintf(out, size, "%s", s->s_name);
    return true;
}

bool vl_names_address_text(int family, const unsigned char *address, char *out,
                           size_t size) noexcept {
    return inet_ntop(family, const_cast<unsigned char *>(address), out, size) != nullptr;
}
