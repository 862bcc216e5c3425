/*
 * The agent's listening transports: each address of the command line and
 * of "agentaddress" gets a server session answered by handle_snmp_packet.
 */
#ifndef VARLUNE_AGENT_AGENT_TRANSPORTS_H
#define VARLUNE_AGENT_AGENT_TRANSPORTS_H

#include <varlune/agent/agent_defs.h>
#include <varlune/session.h>
#include <varlune/transport.h>

VARLUNE_BEGIN_DECLS

/* The agent's main session (the first listening one, or the subagent's
 * session to its master). */
#define agent_main_session varlune_main_session

/* Opens every listening address (application string 2): 0, or 1 when one
 * could not be opened or registered. */
VARLUNE_AGENT_EXPORT int init_master_agent(void) VARLUNE_NOEXCEPT;
/* The handle of the new listening session over the transport, or -1. */
VARLUNE_AGENT_EXPORT int varlune_register_agent_nsap(varlune_transport *t) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_deregister_agent_nsap(int handle) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void clear_nsap_list(void) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
