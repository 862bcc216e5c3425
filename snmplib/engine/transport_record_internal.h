// What the message engine does with a transport record besides creating it:
// the traced send and receive, the description of a peer, and the copy an
// accepted stream connection starts from.
//
// Exported for the library's tests; programs use the public header.
#pragma once

#include <cstddef>
#include <cstdint>

#include <varlune/transport.h>

extern "C" {

// The transport's f_send and f_receive with the packet trace and
// VARLUNE_DS_LIB_DUMP_PACKET's dump around them; -1 for a null transport or
// a missing operation.
VARLUNE_EXPORT int varlune_transport_send_packet(varlune_transport *t, const void *packet,
                                                 size_t length, void **opaque,
                                                 int32_t *opaque_length) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_transport_recv_packet(varlune_transport *t, void *buf, size_t size,
                                                 void **opaque,
                                                 int32_t *opaque_length) VARLUNE_NOEXCEPT;
// A newly allocated description of the peer: the domain's text, "<UNKNOWN>"
// without a format operation, null for a null transport.
VARLUNE_EXPORT char *varlune_transport_describe_peer(varlune_transport *t, const void *opaque,
                                                     int32_t opaque_length) VARLUNE_NOEXCEPT;
// A new record with copies of the addresses and data, the same socket,
// flags and operations (no open or set-up-session operation); null on
// failure.
VARLUNE_EXPORT varlune_transport *
varlune_transport_duplicate(varlune_transport *t) VARLUNE_NOEXCEPT;

} // extern "C"
