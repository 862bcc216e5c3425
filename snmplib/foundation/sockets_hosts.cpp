// Socket start-up and host look-ups: names to addresses and back, and the
// address of this host.

#include <cstdio>
#include <cstring>

#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/system.h>

#include "sockets.h"
#include "foundation/text_helpers.h"
#include "net.h"

extern "C" {

char *winsock_startup(void) noexcept {
    static char message[64];
    int err = vl_sockets_startup(2, 2);
    if (err == 0)
        return nullptr;
    if (err == vl_sockets_version_not_supported)
        std::snprintf(message, sizeof message, "%s",
                      "Unable to init. socket lib, does not support 1.1");
    else
        std::snprintf(message, sizeof message, "Socket Startup error %d", err);
    return message;
}

int winsock_cleanup(void) noexcept {
    return vl_sockets_cleanup();
}

struct hostent *varlune_gethostbyname(const char *name) noexcept {
    if (!name)
        return nullptr;
    VARLUNE_DEBUGMSGTL("dns:gethostbyname", "looking up %s\n", name);
    struct hostent *hp = vl_sockets_host_by_name(name);
    if (!hp)
        VARLUNE_DEBUGMSGTL("dns:gethostbyname", "couldn't resolve %s\n", name);
    else if (hp->h_addrtype != AF_INET)
        VARLUNE_DEBUGMSGTL("dns:gethostbyname", "warning: response for %s not AF_INET!\n", name);
    else
        VARLUNE_DEBUGMSGTL("dns:gethostbyname", "%s resolved okay\n", name);
    return hp;
}

int varlune_gethostbyname_v4(const char *name, uint32_t *address) noexcept {
    struct hostent *hp = varlune_gethostbyname(name);
    if (!hp) {
        VARLUNE_DEBUGMSGTL("get_thisaddr", "hostname (couldn't resolve)\n");
        return -1;
    }
    if (hp->h_addrtype != AF_INET) {
        VARLUNE_DEBUGMSGTL("get_thisaddr", "hostname (not AF_INET!)\n");
        return -1;
    }
    VARLUNE_DEBUGMSGTL("get_thisaddr", "hostname (resolved okay)\n");
    if (address)
        std::memcpy(address, hp->h_addr_list[0], 4);
    return 0;
}

struct hostent *varlune_gethostbyaddr(const void *address, size_t length, int type) noexcept {
    if (!address)
        return nullptr;
    char text[INET6_ADDRSTRLEN] = "?";
    if (type == AF_INET && length == 4)
        varlune_inet_ntop(type, address, text, sizeof text);
    else if (type == AF_INET6 && length == 16)
        inet_ntop(type, address, text, sizeof text);
    VARLUNE_DEBUGMSGTL("dns:gethostbyaddr", "resolving %s\n", text);
    struct hostent *hp = vl_sockets_host_by_addr(address, length, type);
    if (!hp)
        VARLUNE_DEBUGMSGTL("dns:gethostbyaddr", "couldn't resolve addr\n");
    else if (hp->h_addrtype != AF_INET)
        VARLUNE_DEBUGMSGTL("dns:gethostbyaddr", "warning: response for addr not AF_INET!\n");
    else
        VARLUNE_DEBUGMSGTL("dns:gethostbyaddr", "addr resolved okay\n");
    return hp;
}

int varlune_getaddrinfo(const char *, const char *, const struct addrinfo *,
                        struct addrinfo **result) noexcept {
    static bool logged = false;
    if (!logged) {
        logged = true;
        snmp_log(LOG_ERR, "getaddrinfo not available");
    }
    if (result)
        *result = nullptr;
    return VARLUNE_NO_RECOVERY;
}

uint32_t get_myaddr(void) noexcept {
    char name[130];
    if (vl_sockets_host_name(name, sizeof name) == 0) {
        struct hostent *hp = vl_sockets_host_by_name(name);
        if (hp && hp->h_addrtype == AF_INET && hp->h_addr_list[0]) {
            uint32_t address;
            std::memcpy(&address, hp->h_addr_list[0], 4);
            return address;
        }
    }
    // The address the host would send from; the echo port is never contacted,
    // a UDP connect only picks the route.
    return vl_sockets_local_address_towards(htonl(INADDR_ANY), htons(7));
}

} // extern "C"
