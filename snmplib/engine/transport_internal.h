// What the library's own units share about transports: the registry
// internals, the traced send and receive, copies, the IPv4 and socket base of
// the udp and tcp domains, and the cutting of a byte stream into messages.
//
// A few of these are exported for the library's tests only; programs use
// the public header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <varlune/transport.h>

extern "C" {

// Appends a domain to the registry: 1, or 0 for a null record or an OID that
// is already registered.
VARLUNE_EXPORT int varlune_tdomain_add(varlune_tdomain *domain);
// The first domain one of whose prefixes equals name ignoring case, or null.
VARLUNE_EXPORT varlune_tdomain *varlune_tdomain_find_by_prefix(const char *name);

// The traced send and receive of the message engine: the transport's f_send
// and f_receive with the packet trace and dump around them; -1 for a null
// transport or a missing operation.
VARLUNE_EXPORT int varlune_transport_send_packet(varlune_transport *t, const void *packet,
                                                 size_t length, void **opaque,
                                                 int32_t *opaque_length);
VARLUNE_EXPORT int varlune_transport_recv_packet(varlune_transport *t, void *buf, size_t size,
                                                 void **opaque, int32_t *opaque_length);
// A newly allocated description of the peer: the domain's text, "<UNKNOWN>"
// without a format operation, null for a null transport.
VARLUNE_EXPORT char *varlune_transport_describe_peer(varlune_transport *t, const void *opaque,
                                                     int32_t opaque_length);
// A new record with copies of the addresses and data, the same socket,
// flags and operations (no open or set-up-session operation); null on
// failure.
VARLUNE_EXPORT varlune_transport *varlune_transport_duplicate(varlune_transport *t);

// The start-up's transport directive: "dontLoadHostConfig" (file type
// "snmp", library boolean 40).
VARLUNE_EXPORT void varlune_transport_register_directives(void);

// The library's shut-down empties the default lists with these.
VARLUNE_EXPORT void varlune_clear_default_targets(void);
VARLUNE_EXPORT void varlune_clear_default_domains(void);

// Fills *addr from an IPv4 address text ("host:port", "host", "port"), the
// default target filling what the text leaves out: 1, or 0 on failure.
VARLUNE_EXPORT int varlune_sockaddr_in(struct sockaddr_in *addr, const char *text,
                                       const char *default_target);

} // extern "C"

// The IPv4 base shared by the udp and tcp domains.
namespace varlune::ipv4 {

enum class buffer_kind { send, receive };

// The dotted form of an address.
std::string dotted(const in_addr &address);

// The description "PREFIX: [remote]:port->[local]:port" (cut at 63
// characters), the bare remote host name for a transport with
// TRANSPORT_FLAG_HOSTNAME (null when the look-up fails), or "PREFIX:
// unknown" without an address pair. Newly allocated.
VARLUNE_EXPORT char *format_address(const char *prefix, const varlune_transport *t,
                                    const void *opaque, int32_t opaque_length);
// -1 when already closed; else the system's close result, sock then -1.
int socket_base_close(varlune_transport *t);
// Sets a socket buffer to the requested size, or to the library setting of
// the kind and side when size is 0, maximising on refusal; the size in
// effect.
VARLUNE_EXPORT int socket_buffer_set(int sock, buffer_kind kind, bool server, int size);
int socket_set_nonblocking(int sock, bool on);
// A close-on-exec socket of the IPv4 family, or -1.
int make_socket(int type, int protocol);

// The 6-octet form of an address (network order address, then the port,
// high octet first) into a newly allocated buffer, and back.
u_char *address_octets(const struct sockaddr_in &addr);
bool address_from_octets(const u_char *octets, size_t length, struct sockaddr_in *addr);

// The text and octets constructors of an IPv4 domain, around the domain's
// open of a socket address.
using open_fn = varlune_transport *(const struct sockaddr_in &address, int local);

template <open_fn *Open>
varlune_transport *create_from_text(const char *text, int local, const char *default_target) {
    struct sockaddr_in address {};
    if (varlune_sockaddr_in(&address, text, default_target) == 0)
        return nullptr;
    return Open(address, local);
}

template <open_fn *Open>
varlune_transport *create_from_octets(const u_char *octets, size_t length, int local) {
    struct sockaddr_in address {};
    if (!address_from_octets(octets, length, &address))
        return nullptr;
    return Open(address, local);
}

} // namespace varlune::ipv4

// Fills a domain's static record (one prefix, no old-form constructor) and
// adds it to the registry, unless a domain of that OID is registered.
namespace varlune {
void register_domain(varlune_tdomain *record, const oid *domain, size_t domain_length,
                     const char *prefix, varlune_tdomain_octets_fn *from_octets,
                     varlune_tdomain_text_fn *from_text);
} // namespace varlune

// The domains' registration, in the order varlune_tdomain_init runs them.
namespace varlune::udp {
void base_probe();
void domain_register();
} // namespace varlune::udp
namespace varlune::tcp {
void domain_register();
} // namespace varlune::tcp

// Cutting a byte stream into messages by their BER length.
//
// A stream session keeps the data read but not yet taken in a receive
// buffer: `data` holds `held` octets of `size` allocated. A message whose
// declared length exceeds the session's maximum is refused as soon as its
// header is in, so that no peer can make the buffer grow without bound.
struct varlune_stream_buffer {
    u_char *data;
    size_t held;
    size_t size;
};

// The packet-length hook a session may set: the length of the message at
// the start of the data, 0 when more octets are needed, negative when the
// data is broken.
typedef int(varlune_packet_length_fn)(const u_char *data, size_t length);

enum varlune_stream_verdict {
    VARLUNE_STREAM_INCOMPLETE = 0, // more octets are needed
    VARLUNE_STREAM_MESSAGE = 1,    // a whole message is held
    VARLUNE_STREAM_BROKEN = -1,    // the data is no message: close the connection
    VARLUNE_STREAM_TOO_LONG = -2,  // the declared length is over the maximum: close
};

// Examines the start of the held data; for VARLUNE_STREAM_MESSAGE
// *message_length is the message's length. Without a hook the BER sequence
// header is read (asn_check_packet_length).
VARLUNE_EXPORT varlune_stream_verdict varlune_stream_frame(const u_char *data, size_t held,
                                                           size_t max_message,
                                                           varlune_packet_length_fn *hook,
                                                           size_t *message_length);

// Makes room for one read of up to VARLUNE_RECEIVE_BUFFER_SIZE octets after
// the held data; the read position (its room in *room), or null when memory
// ran out.
VARLUNE_EXPORT u_char *varlune_stream_buffer_room(varlune_stream_buffer *b, size_t *room);
// Drops the first `length` held octets, moving the rest to the start and
// shrinking the buffer to them (a failed shrink keeps the larger buffer);
// with nothing left the buffer is freed.
VARLUNE_EXPORT void varlune_stream_buffer_consume(varlune_stream_buffer *b, size_t length);
VARLUNE_EXPORT void varlune_stream_buffer_free(varlune_stream_buffer *b);

// Receives a message handed over by varlune_stream_receive: the packet, its
// length and the transport data that goes with it (owned by the callee).
typedef void(varlune_stream_deliver_fn)(void *context, u_char *packet, size_t length, void *opaque,
                                        int32_t opaque_length);

enum varlune_stream_result {
    VARLUNE_STREAM_READ_OK = 0,        // messages (maybe none) were taken; the connection goes on
    VARLUNE_STREAM_READ_CLOSED = -1,   // the peer closed the connection or the read failed
    VARLUNE_STREAM_READ_BROKEN = -2,   // the data was no message
    VARLUNE_STREAM_READ_TOO_LONG = -3, // a message declared itself longer than the maximum
};

// One read of a stream transport into the buffer (traced receive), then every
// whole message is handed to deliver in order. On any result other than
// VARLUNE_STREAM_READ_OK the transport has been closed (f_close) and the
// buffer freed. *delivered, when given, counts the messages handed over.
VARLUNE_EXPORT varlune_stream_result varlune_stream_receive(varlune_transport *t,
                                                            varlune_stream_buffer *b,
                                                            size_t max_message,
                                                            varlune_packet_length_fn *hook,
                                                            varlune_stream_deliver_fn *deliver,
                                                            void *context, int *delivered);
