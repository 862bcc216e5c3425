// The transport domain registry as the library's own units see it: adding
// and finding domains, the registration of the built-in ones in the order
// varlune_tdomain_init runs them, and the start-up and shut-down steps of
// the transport layer.
//
// The exported functions are for the library's tests; programs use the
// public header.
#pragma once

#include <chrono>
#include <cstddef>

#include <varlune/transport.h>

extern "C" {

// Appends a domain to the registry: 1, or 0 for a null record or an OID that
// is already registered.
VARLUNE_EXPORT int varlune_tdomain_add(varlune_tdomain *domain) VARLUNE_NOEXCEPT;
// The first domain one of whose prefixes equals name ignoring case, or null.
VARLUNE_EXPORT varlune_tdomain *varlune_tdomain_find_by_prefix(const char *name) VARLUNE_NOEXCEPT;

// The start-up's transport directive: "dontLoadHostConfig" (file type
// "snmp", VARLUNE_DS_LIB_DONT_LOAD_HOST_FILES).
VARLUNE_EXPORT void varlune_transport_register_directives(void) VARLUNE_NOEXCEPT;

// The library's shut-down empties the default lists with these.
VARLUNE_EXPORT void varlune_clear_default_targets(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_clear_default_domains(void) VARLUNE_NOEXCEPT;

} // extern "C"

namespace varlune {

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
