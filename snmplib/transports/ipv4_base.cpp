// What the udp and tcp domains share: IPv4 address texts ("host:port",
// "host", "port"), the peer description, the 6-octet address form, and the
// socket base (close, buffer sizes, blocking mode).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "foundation/c_edge.h"
#include "net.h"
#include "transports/ipv4_internal.h"

namespace varlune::ipv4 {

namespace {

// The pair a description or a send works on: the opaque address when it is
// a full pair, else the transport's own when it holds one.
const ipv4_address_pair *pair_of(const varlune_transport *t, const void *opaque,
                                 int32_t opaque_length) {
    if (opaque != nullptr && opaque_length == VARLUNE_IPV4_PAIR_SIZE)
        return static_cast<const ipv4_address_pair *>(opaque);
    if (t != nullptr && t->data != nullptr && t->data_length == VARLUNE_IPV4_PAIR_SIZE)
        return static_cast<const ipv4_address_pair *>(t->data);
    return nullptr;
}

struct buffer_setting {
    int option;
    int store_id;
    const char *name;
};

buffer_setting setting_for(buffer_kind kind, bool server) {
    if (kind == buffer_kind::send)
        return server
                   ? buffer_setting{SO_SNDBUF, VARLUNE_DS_LIB_SERVERSENDBUF, "server send buffer"}
                   : buffer_setting{SO_SNDBUF, VARLUNE_DS_LIB_CLIENTSENDBUF, "client send buffer"};
    return server
               ? buffer_setting{SO_RCVBUF, VARLUNE_DS_LIB_SERVERRECVBUF, "server receive buffer"}
               : buffer_setting{SO_RCVBUF, VARLUNE_DS_LIB_CLIENTRECVBUF, "client receive buffer"};
}

bool get_buffer(int sock, int option, int *size) {
    socklen_t length = sizeof(*size);
    return vl_net_getsockopt(sock, SOL_SOCKET, option, size, &length) == 0;
}

bool set_buffer(int sock, int option, int size) {
    return vl_net_setsockopt(sock, SOL_SOCKET, option, &size, sizeof size) == 0;
}

// A port text as strtol reads it, within 0 to 65535.
bool parse_port(const char *text, uint16_t *port) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < 0 || value > 65535)
        return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

std::string dotted(const in_addr &address) noexcept {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

char *format_address(const char *prefix, const varlune_transport *t, const void *opaque,
                     int32_t opaque_length) noexcept {
    const ipv4_address_pair *pair = pair_of(t, opaque, opaque_length);
    if (pair == nullptr) {
        char text[VARLUNE_IPV4_DESCRIPTION_MAX + 1];
        std::snprintf(text, sizeof text, "%s: unknown", prefix);
        return varlune_strdup(text);
    }
    if (t != nullptr && (t->flags & TRANSPORT_FLAG_HOSTNAME) != 0) {
        struct hostent *host =
            varlune_gethostbyaddr(&pair->remote.sin_addr, sizeof pair->remote.sin_addr, AF_INET);
        return host != nullptr && host->h_name != nullptr ? varlune_strdup(host->h_name) : nullptr;
    }
    char text[VARLUNE_IPV4_DESCRIPTION_MAX + 1];
    std::snprintf(text, sizeof text, "%s: [%s]:%hu->[%s]:%hu", prefix,
                  dotted(pair->remote.sin_addr).c_str(), ntohs(pair->remote.sin_port),
                  dotted(pair->local.sin_addr).c_str(), ntohs(pair->local.sin_port));
    return varlune_strdup(text);
}

int socket_base_close(varlune_transport *t) noexcept {
    if (t == nullptr || t->sock < 0)
        return -1;
    const int rc = vl_net_close(t->sock);
    t->sock = -1;
    return rc;
}

void open_closer::operator()(varlune_transport *t) const noexcept {
    if (t->sock >= 0)
        vl_net_close(t->sock);
    varlune_transport_free(t);
}

int socket_buffer_set(int sock, buffer_kind kind, bool server, int size) noexcept {
    const buffer_setting setting = setting_for(kind, server);
    if (size == 0)
        size = varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, setting.store_id);
    int current = 0;
    if (!get_buffer(sock, setting.option, &current))
        current = 0;
    if (size <= 0) {
        VARLUNE_DEBUGMSGTL("socket:buffer", "%s not valid or not specified; using OS default(%d)\n",
                           setting.name, current);
        return current;
    }
    if (set_buffer(sock, setting.option, size) && current >= size) {
        VARLUNE_DEBUGMSGTL("socket:buffer", "Set %s to %d\n", setting.name, size);
        return size;
    }

    // Refused, or the system may have clamped it: find the largest size the
    // system takes between what it has now and what was asked for.
    if (!get_buffer(sock, setting.option, &current)) {
        VARLUNE_DEBUGMSGTL("socket:buffer", "Get %s failed ... giving up!\n", setting.name);
        return size;
    }
    if (size <= current)
        return current;
    int low = current;
    int high = size;
    while (high - low > 1024) {
        const int middle = low + (high - low) / 2;
        if (set_buffer(sock, setting.option, middle))
            low = middle;
        else
            high = middle;
    }
    if (!get_buffer(sock, setting.option, &current))
        current = low;
    VARLUNE_DEBUGMSGTL("socket:buffer", "Maximized %s: %d\n", setting.name, current);
    return current;
}

int socket_set_nonblocking(int sock, bool on) noexcept {
    return vl_net_set_nonblocking(sock, on);
}

int make_socket(int type, int protocol) noexcept {
    // Close-on-exec from the start: the agent runs configured commands, and
    // a listening socket leaked into one would outlive the agent.
    return vl_net_socket(AF_INET, type, protocol);
}

u_char *address_octets(const struct sockaddr_in &addr) noexcept {
    auto *octets = static_cast<u_char *>(varlune_malloc(VARLUNE_IPV4_ADDRESS_OCTETS));
    if (octets == nullptr)
        return nullptr;
    std::memcpy(octets, &addr.sin_addr.s_addr, 4);
    std::memcpy(octets + 4, &addr.sin_port, 2);
    return octets;
}

bool address_from_octets(const u_char *octets, size_t length, struct sockaddr_in *addr) noexcept {
    if (octets == nullptr || length != VARLUNE_IPV4_ADDRESS_OCTETS)
        return false;
    std::memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    std::memcpy(&addr->sin_addr.s_addr, octets, 4);
    std::memcpy(&addr->sin_port, octets + 4, 2);
    return true;
}

} // namespace varlune::ipv4

namespace {

// The parse behind varlune_sockaddr_in; it cuts the text with strings, so
// the C entry catches what running out of memory throws.
int parse_sockaddr_in(struct sockaddr_in *addr, const char *text, const char *default_target) {
    VARLUNE_DEBUGMSGTL("varlune_sockaddr_in", "addr %p, inpeername \"%s\", default_target \"%s\"\n",
                       static_cast<void *>(addr), text != nullptr ? text : "[NIL]",
                       default_target != nullptr ? default_target : "[NIL]");
    std::memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_ANY);
    addr->sin_port = htons(VARLUNE_IPV4_DEFAULT_PORT);

    const int default_port = varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DEFAULT_PORT);
    if (default_port != 0) {
        addr->sin_port = htons(static_cast<uint16_t>(default_port));
    } else if (default_target != nullptr) {
        varlune_sockaddr_in(addr, default_target, nullptr);
    }

    if (text == nullptr || *text == '\0') {
        VARLUNE_DEBUGMSGTL("varlune_sockaddr_in", "return { AF_INET, %s:%hu }\n",
                           varlune::ipv4::dotted(addr->sin_addr).c_str(), ntohs(addr->sin_port));
        return 1;
    }
    std::string copy(text);
    std::string host;
    std::string port;
    const size_t colon = copy.find(':');
    if (colon != std::string::npos) {
        host = copy.substr(0, colon);
        port = copy.substr(colon + 1);
    } else {
        port = copy;
    }

    if (!port.empty()) {
        uint16_t number = 0;
        if (varlune::ipv4::parse_port(port.c_str(), &number)) {
            VARLUNE_DEBUGMSGTL("varlune_sockaddr_in", "port number \"%s\"\n", port.c_str());
            addr->sin_port = htons(number);
        } else if (!host.empty()) {
            VARLUNE_DEBUGMSGTL("varlune_sockaddr_in", "servname not numeric\n");
            return 0;
        } else {
            VARLUNE_DEBUGMSGTL("varlune_sockaddr_in",
                               "servname not numeric, check if it really is a destination)\n");
            host = port;
        }
    }

    if (!host.empty()) {
        if (host == "255.255.255.255") {
            VARLUNE_DEBUGMSGTL("varlune_sockaddr_in", "Explicit UDP broadcast\n");
            addr->sin_addr.s_addr = INADDR_BROADCAST;
        } else {
            VARLUNE_DEBUGMSGTL("varlune_sockaddr_in", "hostname (resolving \"%s\")\n",
                               host.c_str());
            uint32_t address = 0;
            if (varlune_gethostbyname_v4(host.c_str(), &address) != 0) {
                VARLUNE_DEBUGMSGTL("varlune_sockaddr_in", "couldn't resolve hostname\n");
                return 0;
            }
            addr->sin_addr.s_addr = address;
        }
    }
    VARLUNE_DEBUGMSGTL("varlune_sockaddr_in", "return { AF_INET, %s:%hu }\n",
                       varlune::ipv4::dotted(addr->sin_addr).c_str(), ntohs(addr->sin_port));
    return 1;
}

} // namespace

extern "C" int varlune_sockaddr_in(struct sockaddr_in *addr, const char *text,
                                   const char *default_target) VARLUNE_NOEXCEPT {
    if (addr == nullptr)
        return 0;
    bool failed = true;
    const int parsed = vl_guarded(0, [&] {
        const int result = parse_sockaddr_in(addr, text, default_target);
        failed = false;
        return result;
    });
    if (failed)
        snmp_log(LOG_ERR, "varlune_sockaddr_in: out of memory\n");
    return parsed;
}
