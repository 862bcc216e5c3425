/*
 * Notifications: the agent builds the SNMPv1 and SNMPv2 forms of each one,
 * sends the matching form to every trap sink and hands both to the
 * notification modules (application callbacks 6 and 7).
 */
#ifndef VARLUNE_AGENT_AGENT_TRAP_H
#define VARLUNE_AGENT_AGENT_TRAP_H

#include <varlune/agent/agent_defs.h>
#include <varlune/session.h>

VARLUNE_BEGIN_DECLS

/* One notification destination of the agent's own list. */
typedef struct trap_sink_s {
    varlune_session *sesp;
    struct trap_sink_s *next;
    uint32_t pdutype; /* SNMP_MSG_TRAP, SNMP_MSG_TRAP2 or SNMP_MSG_INFORM */
    uint32_t version; /* 0: SNMPv1 */
} trap_sink;

/* The server argument of application callback 8: a sink handed over to
 * the notification modules. */
typedef struct agent_add_trap_args_s {
    varlune_session *ss;
    int confirm;
    int pdutype;
    int version;
} agent_add_trap_args;

/* Generic traps of SNMPv1. */
#define SNMP_TRAP_COLDSTART 0
#define SNMP_TRAP_WARMSTART 1
#define SNMP_TRAP_LINKDOWN 2
#define SNMP_TRAP_LINKUP 3
#define SNMP_TRAP_AUTHFAIL 4
#define SNMP_TRAP_EGPNEIGHBORLOSS 5
#define SNMP_TRAP_ENTERPRISESPECIFIC 6

/* Enterprise-specific notifications of the agent itself. */
#define VARLUNE_TRAP_SHUTDOWN 2
#define VARLUNE_TRAP_RECONFIG 3

/* Each returns 0, or -1 when the notification could not be built. */
VARLUNE_AGENT_EXPORT int send_trap(int generic, int specific, const oid *enterprise,
                                   size_t enterprise_length, varlune_varbind *vars,
                                   const char *context) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int send_trap_generic(int generic, int specific) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int send_trap_varbinds(varlune_varbind *vars) VARLUNE_NOEXCEPT;
/* The SNMPv2 form of an SNMPv1 Trap (sysUpTime.0 and snmpTrapOID.0 first,
 * snmpTrapAddress.0, snmpTrapCommunity.0 and snmpTrapEnterprise.0 added), a
 * new PDU that the caller frees; null when it cannot be built. */
VARLUNE_AGENT_EXPORT varlune_pdu *trap_pdu_v1_to_v2(varlune_pdu *pdu) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int send_trap_with_varbinds(int generic, int specific,
                                                 varlune_varbind *vars) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int send_trap_with_varbinds_in_context(int generic, int specific,
                                                            varlune_varbind *vars,
                                                            const char *context) VARLUNE_NOEXCEPT;

/* 1 when added (or handed over), 0 on failure. */
VARLUNE_AGENT_EXPORT int trap_sink_add(varlune_session *session, int pdutype, int confirm,
                                       int version) VARLUNE_NOEXCEPT;
/* 1 when the session's sink was found and freed. */
VARLUNE_AGENT_EXPORT int trap_sink_remove(varlune_session *session) VARLUNE_NOEXCEPT;
/* Sends a copy of the notification with the session's version (an SNMPv1
 * session takes only TRAP, the others only the SNMPv2 forms; an INFORM
 * waits for its response); failures are logged. Sets the PDU's version. */
VARLUNE_AGENT_EXPORT void send_trap_pdu_to_session(varlune_session *session,
                                                   varlune_pdu *pdu) VARLUNE_NOEXCEPT;
/* An open session to a notification receiver, or null. */
VARLUNE_AGENT_EXPORT varlune_session *create_trap_session(const char *host, uint16_t port,
                                                          const char *community, int version,
                                                          int pdutype) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
