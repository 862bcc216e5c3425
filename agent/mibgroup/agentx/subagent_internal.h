// The AgentX subagent's parts as they call one another: the requests to
// the master and their synchronous wait, and the master session's callback
// that also serves the master's requests arriving during such a wait.
#pragma once

#include <cstddef>
#include <cstdint>

#include <varlune/agent/agent.h>
#include <varlune/varlune.h>

// Close reasons of RFC 2741 the subagent sends.
constexpr int kAgentxCloseTimeouts = 4;
constexpr int kAgentxCloseShutdown = 5;

// What the master may keep in flight at the subagent at once, so that a
// master cannot grow the subagent's memory without bound.
constexpr size_t kSubagentMaxRelaysInFlight = 64;
constexpr size_t kSubagentMaxSetTransactions = 64;

extern "C" {

int agentx_client_sync_request(varlune_session *session, varlune_pdu *pdu,
                               varlune_pdu **answer) noexcept;
int agentx_client_sync_callback(int operation, varlune_session *session, int reqid,
                                varlune_pdu *pdu, void *magic) noexcept;
int agentx_client_open(varlune_session *session) noexcept;
int agentx_client_close(varlune_session *session, int reason) noexcept;
int agentx_client_register(varlune_session *session, const oid *name, size_t name_len, int priority,
                           int range_subid, oid range_ubound, int timeout, u_char flags,
                           const char *context) noexcept;
int agentx_client_unregister(varlune_session *session, const oid *name, size_t name_len,
                             int priority, int range_subid, oid range_ubound,
                             const char *context) noexcept;
int agentx_client_add_caps(varlune_session *session, const oid *name, size_t name_len,
                           const char *description) noexcept;
int agentx_client_remove_caps(varlune_session *session, const oid *name, size_t name_len) noexcept;
int agentx_client_ping(varlune_session *session) noexcept;

int subagent_packet_callback(int operation, varlune_session *session, int reqid, varlune_pdu *pdu,
                             void *magic) noexcept;

} // extern "C"
