// The interface between the message engine and the transports that
// snmplib/transports/ builds (UDP, TCP, the callback pipes, and any later
// one such as a Unix-domain transport). A transport fills a varlune_transport
// record (public transport.h: its f_send, f_recv, f_close, f_accept and
// f_fmtaddr operations, the socket and the addresses) and registers its
// domain here; the engine starts the built-in ones from
// varlune_tdomain_init. It is the one engine header that other library
// folders may include besides the public ones (scripts/check-layers holds
// the rest of the engine's *_internal.h headers to their folder).
#pragma once

#include <chrono>
#include <cstddef>

#include <varlune/transport.h>

namespace varlune {

// Detaches a transport that is about to be freed from every session still
// open over it, so that none keeps a pointer to freed memory.
void sessions_forget_transport(const varlune_transport *transport) noexcept;

// Fills a domain's static record (one prefix, no old-form constructor) and
// adds it to the registry, unless a domain of that OID is registered.
void register_domain(varlune_tdomain *record, const oid *domain, size_t domain_length,
                     const char *prefix, varlune_tdomain_octets_fn *from_octets,
                     varlune_tdomain_text_fn *from_text) noexcept;

} // namespace varlune

namespace varlune::udp {
void base_probe() noexcept;
void domain_register() noexcept;

// One datagram of a batch read: the caller gives packet (room for size
// octets); the read fills in length and a newly allocated address pair in
// opaque, which the caller then owns.
struct received_datagram {
    u_char *packet;
    size_t size;
    int length;
    void *opaque;
    int32_t opaque_length;
};
// Whether the transport's receive is this domain's, so that receive_batch
// may stand in for it.
bool receives_batches(const varlune_transport *t) noexcept;
// Takes up to count datagrams that are already waiting, as that many calls
// of the transport's receive would (same traces): the count taken, 0 when
// nothing was waiting after all, -1 on failure (errno).
int receive_batch(varlune_transport *t, received_datagram *items, int count) noexcept;
} // namespace varlune::udp

namespace varlune::tcp {
void domain_register() noexcept;
// How long a send waits for a peer that takes no data before the connection
// is closed (5 seconds; tests shorten it). Zero or less puts the default back.
void set_send_wait(std::chrono::milliseconds wait) noexcept;
} // namespace varlune::tcp

namespace varlune::unix_domain {
void domain_register() noexcept;
} // namespace varlune::unix_domain
