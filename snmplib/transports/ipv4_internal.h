// The IPv4 base that the udp and tcp domains share: address texts, the
// 6-octet address form, the peer description and the socket helpers.
//
// A few of these are exported for the library's tests.
#pragma once

#include <memory>
#include <string>

#include <varlune/transport.h>

#include "net.h"
extern "C" {

// Fills *addr from an IPv4 address text ("host:port", "host", "port"), the
// default target filling what the text leaves out: 1, or 0 on failure.
VARLUNE_EXPORT int varlune_sockaddr_in(struct sockaddr_in *addr, const char *text,
                                       const char *default_target) VARLUNE_NOEXCEPT;

} // extern "C"

namespace varlune::ipv4 {

enum class buffer_kind { send, receive };

// The dotted form of an address (never longer than the short-string room,
// so it does not allocate).
std::string dotted(const in_addr &address) noexcept;

// The description "PREFIX: [remote]:port->[local]:port" (cut at
// VARLUNE_IPV4_DESCRIPTION_MAX characters), the bare remote host name for a
// transport with TRANSPORT_FLAG_HOSTNAME (null when the look-up fails), or
// "PREFIX: unknown" without an address pair. Newly allocated; null when
// memory ran out.
VARLUNE_EXPORT char *format_address(const char *prefix, const varlune_transport *t,
                                    const void *opaque, int32_t opaque_length) noexcept;
// -1 when already closed; else the system's close result, sock then -1.
int socket_base_close(varlune_transport *t) noexcept;
// A transport being opened: its socket is closed and the record freed
// unless it is handed out.
struct open_closer {
    void operator()(varlune_transport *t) const noexcept;
};
using opening = std::unique_ptr<varlune_transport, open_closer>;
// Sets a socket buffer to the requested size, or to the library setting of
// the kind and side (VARLUNE_DS_LIB_SERVERSENDBUF and its kin) when size is
// 0, maximising on refusal; the size in effect.
VARLUNE_EXPORT int socket_buffer_set(int sock, buffer_kind kind, bool server, int size) noexcept;
int socket_set_nonblocking(int sock, bool on) noexcept;
// A close-on-exec socket of the IPv4 family, or -1.
int make_socket(int type, int protocol) noexcept;

// The 6-octet form of an address (network order address, then the port,
// high octet first) into a newly allocated buffer, and back.
u_char *address_octets(const struct sockaddr_in &addr) noexcept;
bool address_from_octets(const u_char *octets, size_t length, struct sockaddr_in *addr) noexcept;

// The text and octets constructors of an IPv4 domain, around the domain's
// open of a socket address.
using open_fn = varlune_transport *(const struct sockaddr_in &address, int local) noexcept;

template <open_fn *Open>
varlune_transport *create_from_text(const char *text, int local,
                                    const char *default_target) noexcept {
    struct sockaddr_in address {};
    if (varlune_sockaddr_in(&address, text, default_target) == 0)
        return nullptr;
    return Open(address, local);
}

template <open_fn *Open>
varlune_transport *create_from_octets(const u_char *octets, size_t length, int local) noexcept {
    struct sockaddr_in address {};
    if (!address_from_octets(octets, length, &address))
        return nullptr;
    return Open(address, local);
}

} // namespace varlune::ipv4
