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
}

namespace varlune::agent {
// How often -a was given: non-zero logs every new peer.
extern int log_addresses;
// 1 when the address is new (or its last packet older than the cache's
// expiry), else 0.
int address_cache_update(const char *address, int64_t now_ms);
} // namespace varlune::agent
