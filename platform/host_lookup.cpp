// Host look-ups and the local address towards a peer: the same calls on
// every platform's sockets, so both back ends share them.
#include "sockets.h"

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "net.h"

namespace {

// Resolves names and addresses through getaddrinfo and getnameinfo, and hands the result back in
// the older hostent form. Both look-ups fill one record per thread, and publish then points the
// hostent into that record's own strings. The caller therefore owns nothing, and a later look-up
// on the same thread may overwrite the result. The local address query stands apart: it uses a
// short-lived UDP socket and leaves the record alone.
struct host_record {
    struct hostent entry {};
    std::string name;
    std::vector<std::string> addresses;
    std::vector<char *> address_list;
    char *aliases[1] = {nullptr};

    // Rebuilds the null-terminated pointer list last, because the pointers lead into the strings
    // of addresses and would dangle if that vector changed afterwards. The length applies to every
    // entry, so all addresses must be of the one family.
    struct hostent *publish(int family, size_t length) {
        address_list.clear();
        for (auto &a : addresses)
            address_list.push_back(a.data());
        address_list.push_back(nullptr);
        entry.h_name = name.data();
        entry.h_aliases = aliases;
        entry.h_addrtype = static_cast<decltype(entry.h_addrtype)>(family);
        entry.h_length = static_cast<decltype(entry.h_length)>(length);
        entry.h_addr_list = address_list.data();
        return &entry;
    }
};

thread_local host_record host;

bool collect(const char *name, int family) {
    struct addrinfo hints {};
    hints.ai_family = family;
    // Naming one socket type keeps getaddrinfo from listing an address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo *res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res)
        return false;
    const std::unique_ptr<struct addrinfo, decltype(&freeaddrinfo)> owner(res, &freeaddrinfo);
    host.addresses.clear();
    host.name = res->ai_canonname ? res->ai_canonname : name;
    for (struct addrinfo *ai = res; ai; ai = ai->ai_next) {
        std::string bytes;
        if (ai->ai_family == AF_INET)
            bytes.assign(reinterpret_cast<const char *>(
                             &reinterpret_cast<sockaddr_in *>(ai->ai_addr)->sin_addr),
                         4);
        else if (ai->ai_family == AF_INET6)
            bytes.assign(reinterpret_cast<const char *>(
                             &reinterpret_cast<sockaddr_in6 *>(ai->ai_addr)->sin6_addr),
                         16);
        else
            continue;
        // Repeated addresses are dropped and the resolver's order is kept: A, B, A yields A, B.
        bool seen = false;
        for (const auto &a : host.addresses)
            seen = seen || a == bytes;
        if (!seen)
            host.addresses.push_back(std::move(bytes));
    }
    return !host.addresses.empty();
}

} // namespace

struct hostent *vl_sockets_host_by_name(const char *name) noexcept {
    if (!name)
        return nullptr;
    try {
        // IPv6 is tried only when IPv4 yields no address, so a name with both gives only its IPv4
        // addresses, 4 bytes each.
        if (collect(name, AF_INET))
            return host.publish(AF_INET, 4);
        if (collect(name, AF_INET6))
            return host.publish(AF_INET6, 16);
    } catch (const std::exception &) {
        host.addresses.clear();
    }
    return nullptr;
}

namespace {

struct hostent *host_by_addr(const void *address, size_t length, int family) {
    struct sockaddr_storage ss {};
    socklen_t sslen = 0;
    // Family and length must agree: AF_INET with 16 bytes gives null.
    if (family == AF_INET && length == 4) {
        auto *sin = reinterpret_cast<sockaddr_in *>(&ss);
        sin->sin_family = AF_INET;
        std::memcpy(&sin->sin_addr, address, 4);
        sslen = sizeof(*sin);
    } else if (family == AF_INET6 && length == 16) {
        auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&ss);
        sin6->sin6_family = AF_INET6;
        std::memcpy(&sin6->sin6_addr, address, 16);
        sslen = sizeof(*sin6);
    } else {
        return nullptr;
    }
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail instead of returning its numeric text as
    // the name.
    if (getnameinfo(reinterpret_cast<sockaddr *>(&ss), sslen, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) != 0)
        return nullptr;
    host.name = name;
    host.addresses.assign(1, std::string(static_cast<const char *>(address), length));
    return host.publish(family, length);
}

} // namespace

struct hostent *vl_sockets_host_by_addr(const void *address, size_t length, int family) noexcept {
    if (!address)
        return nullptr;
    try {
        return host_by_addr(address, length, family);
    } catch (const std::exception &) {
        host.addresses.clear();
        return nullptr;
    }
}

// Connecting a UDP socket sends no packet but makes the system choose a route and source address,
// which getsockname then reads. Address and port are stored unconverted, so both must arrive in
// network byte order, as the result does. 0 means failure.
uint32_t vl_sockets_local_address_towards(uint32_t address, uint16_t port) {
    const int fd = vl_net_socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = port;
    uint32_t result = 0;
    struct sockaddr_in local {};
    socklen_t len = sizeof local;
    if (vl_net_connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 &&
        vl_net_getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) == 0)
        result = local.sin_addr.s_addr;
    vl_net_close(fd);
    return result;
}
