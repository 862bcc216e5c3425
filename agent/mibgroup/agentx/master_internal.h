// The AgentX master's parts as they call one another: the dispatcher of
// administrative PDUs, the session records over a connection, and the
// forwarding of SNMP requests to subagents.
#pragma once

#include <cstddef>
#include <cstdint>

#include <varlune/agent/agent.h>
#include <varlune/varlune.h>

// Regions no subagent may register, in any context: the security and
// access-control tables (USM, VACM) stay the master's own.
struct agentx_protected_region {
    const oid *name;
    size_t length;
};
extern const agentx_protected_region kAgentxProtectedRegions[];
extern const size_t kAgentxProtectedRegionCount;

// What one connection may hold, so that a peer cannot grow the master's
// memory without bound.
constexpr size_t kAgentxMaxSessionsPerConnection = 64;
constexpr size_t kAgentxMaxRegistrationsPerConnection = 4096;

extern "C" {

int agentx_admin_dispatch(int operation, varlune_session *connection, int reqid, varlune_pdu *pdu,
                          void *magic) noexcept;
varlune_session *agentx_session_lookup(varlune_session *connection, int32_t sessid) noexcept;
int agentx_admin_open(varlune_session *connection, varlune_pdu *pdu) noexcept;
int agentx_admin_close(varlune_session *connection, int32_t sessid) noexcept;
int register_agentx_list(varlune_session *connection, varlune_pdu *pdu) noexcept;
int agentx_admin_unregister(varlune_session *connection, varlune_pdu *pdu) noexcept;
int agentx_admin_index_allocate(varlune_session *connection, varlune_pdu *pdu) noexcept;
int agentx_admin_index_deallocate(varlune_session *connection, varlune_pdu *pdu) noexcept;
int agentx_admin_add_caps(varlune_session *connection, varlune_pdu *pdu) noexcept;
int agentx_admin_remove_caps(varlune_session *connection, varlune_pdu *pdu) noexcept;
int agentx_admin_notify(varlune_session *connection, varlune_pdu *pdu) noexcept;
int agentx_admin_ping(varlune_session *connection, varlune_pdu *pdu) noexcept;

int agentx_forward_handler(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                           varlune_agent_request_info *reqinfo,
                           varlune_request_info *requests) noexcept;
int agentx_got_response(int operation, varlune_session *connection, int reqid, varlune_pdu *pdu,
                        void *magic) noexcept;

// An AgentX session's cache identifier, allocated on its first Register.
uint32_t agentx_session_cache_id(varlune_session *session) noexcept;

} // extern "C"
