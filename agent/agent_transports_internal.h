// The listening sessions' hooks and the peer address cache, shared with
// init_agent's callback session and the daemon.
#pragma once

#include <cstdint>

#include <varlune/session.h>
#include <varlune/transport.h>

extern "C" {
// Packet check of every received packet: counts it and notes its peer.
int agent_check_packet(varlune_session *session, varlune_transport *transport, void *transport_data,
                       int32_t transport_data_length) noexcept;
// Parse check of every parsed PDU: logs it when verbose, refuses unknown types.
int agent_check_parse(varlune_session *session, varlune_pdu *pdu, int result) noexcept;
void agent_free_address_cache(void) noexcept;
// The id of the agent's in-process master end, for the client ends that
// ask the agent itself; -1 before init_agent opened it.
int agent_callback_master_id(void) noexcept;
}

namespace varlune::agent {
// How often -a was given: non-zero logs every new peer.
extern int log_addresses;
// 1 when the address is new (or its last packet older than the cache's
// expiry), else 0.
int address_cache_update(const char *address, int64_t now_ms);
// The cache's answer (as above) for a packet with this transport data, or
// -1 when its sender has no text. A sender whose transport data the cache
// has seen is found without formatting it; otherwise the newly allocated
// text comes back in *formatted (else null there).
int address_cache_check(varlune_transport *t, const void *data, int32_t length, int64_t now_ms,
                        char **formatted);
} // namespace varlune::agent
