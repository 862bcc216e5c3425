/*
 * Numbers the agent engine shares with its modules: application callback
 * minors, application default-store switches, agent modes, registration
 * mode bits and the agent-internal varbind types.
 */
#ifndef VARLUNE_AGENT_DEFS_H
#define VARLUNE_AGENT_DEFS_H

#include <varlune/asn1.h>
#include <varlune/pdu.h>
#include <varlune/types.h>
#include <varlune/vacm.h>

/* The agent engine's entry points keep default visibility so that
 * dynamically loaded modules find them in the daemon. */
#if defined(__GNUC__)
#define VARLUNE_AGENT_EXPORT __attribute__((visibility("default")))
#else
#define VARLUNE_AGENT_EXPORT
#endif

/* Minors of the APPLICATION callbacks (major 1). */
#define SNMPD_CALLBACK_ACM_CHECK 0
#define SNMPD_CALLBACK_REGISTER_OID 1
#define SNMPD_CALLBACK_UNREGISTER_OID 2
#define SNMPD_CALLBACK_REG_SYSOR 3
#define SNMPD_CALLBACK_UNREG_SYSOR 4
#define SNMPD_CALLBACK_ACM_CHECK_INITIAL 5
#define SNMPD_CALLBACK_SEND_TRAP1 6
#define SNMPD_CALLBACK_SEND_TRAP2 7
#define SNMPD_CALLBACK_REGISTER_NOTIFICATIONS 8
#define SNMPD_CALLBACK_PRE_UPDATE_CONFIG 9
#define SNMPD_CALLBACK_INDEX_START 10
#define SNMPD_CALLBACK_INDEX_STOP 11
#define SNMPD_CALLBACK_ACM_CHECK_SUBTREE 12
#define SNMPD_CALLBACK_REQ_REG_SYSOR 13
#define SNMPD_CALLBACK_REQ_UNREG_SYSOR 14
#define SNMPD_CALLBACK_REQ_UNREG_SYSOR_SESS 15

/* Application default-store booleans (store 1). */
#define VARLUNE_DS_AGENT_VERBOSE 0
#define VARLUNE_DS_AGENT_ROLE 1 /* 1: AgentX subagent */
#define VARLUNE_DS_AGENT_NO_ROOT_ACCESS 2
#define VARLUNE_DS_AGENT_AGENTX_MASTER 3
#define VARLUNE_DS_AGENT_QUIT_IMMEDIATELY 4
#define VARLUNE_DS_AGENT_NO_CONNECTION_WARNINGS 6
#define VARLUNE_DS_AGENT_LEAVE_PIDFILE 7
#define VARLUNE_DS_AGENT_NO_CACHING 8
#define VARLUNE_DS_AGENT_STRICT_DISMAN 9
#define VARLUNE_DS_AGENT_DONT_RETAIN_NOTIFICATIONS 10
#define VARLUNE_DS_AGENT_DONT_LOG_TCPWRAPPERS_CONNECTS 12
#define VARLUNE_DS_APP_NO_AUTHORIZATION 17
/* Application default-store integers. */
#define VARLUNE_DS_AGENT_FLAGS 0
#define VARLUNE_DS_AGENT_AGENTX_PING_INTERVAL 3
#define VARLUNE_DS_AGENT_AGENTX_TIMEOUT 4
#define VARLUNE_DS_AGENT_AGENTX_RETRIES 5
#define VARLUNE_DS_AGENT_X_SOCK_PERM 6
#define VARLUNE_DS_AGENT_X_DIR_PERM 7
#define VARLUNE_DS_AGENT_X_SOCK_USER 8
#define VARLUNE_DS_AGENT_X_SOCK_GROUP 9
#define VARLUNE_DS_AGENT_CACHE_TIMEOUT 10
#define VARLUNE_DS_AGENT_INTERNAL_VERSION 11
#define VARLUNE_DS_AGENT_INTERNAL_SECLEVEL 12
#define VARLUNE_DS_AGENT_MAX_GETBULKREPEATS 13
#define VARLUNE_DS_AGENT_MAX_GETBULKRESPONSES 14
/* Application default-store strings. */
#define VARLUNE_DS_AGENT_X_SOCKET 1
#define VARLUNE_DS_AGENT_PORTS 2
#define VARLUNE_DS_AGENT_INTERNAL_SECNAME 3
#define VARLUNE_DS_AGENT_TRAP_ADDR 7

/* Agent modes: the request kinds and the SET phases. */
#define MODE_GET 160
#define MODE_GETNEXT 161
#define MODE_GETBULK 165
#define MODE_SET_BEGIN (-1)
#define MODE_SET_RESERVE1 0
#define MODE_SET_RESERVE2 1
#define MODE_SET_ACTION 2
#define MODE_SET_COMMIT 3
#define MODE_SET_FREE 4
#define MODE_SET_UNDO 5
#define MODE_SET_FINISHED_SUCCESS 9
#define MODE_SET_FINISHED_FAILURE 10
#define MODE_IS_SET(m) ((m) >= MODE_SET_BEGIN && (m) <= MODE_SET_UNDO)

/* Registration mode bits. */
#define REG_CAN_GET 0x01u
#define REG_CAN_SET 0x02u
#define REG_CAN_GETBULK 0x04u
#define REG_NO_CREATE 0x08u
#define REG_CAN_BABY_STEP 0x10u
#define REG_CAN_STASH 0x20u
#define REG_READ_ONLY (REG_CAN_GET | REG_NO_CREATE)
#define REG_READ_WRITE (REG_CAN_GET | REG_CAN_SET)
#define REG_DEFAULT_MODES REG_READ_ONLY

/* Handler flags. */
#define HANDLER_FLAG_AUTO_NEXT 0x1u
#define HANDLER_FLAG_STOP_ONCE 0x2u
#define HANDLER_FLAG_INSTANCE 0x4u

/* Subtree flags. */
#define SUBTREE_FLAG_INSTANCE 0x01u
#define SUBTREE_FLAG_ATTACHED 0x02u

/* Agent-internal varbind types: ASN_PRIV_INCL_RANGE (194, pdu.h) asks for
 * an inclusive search, and this one makes the dispatcher search again. */
#define ASN_PRIV_RETRY 199

/* Flag bits of a PDU that only the agent sets. */
#define UCD_MSG_FLAG_ALWAYS_IN_VIEW 0x800u
#define UCD_MSG_FLAG_ONE_PASS_ONLY 0x2000u

/* Access-check result beyond those of vacm.h. */
#define VACM_SUBTREE_UNKNOWN 7

/* The default lookup-cache size once the agent listens, and its bound. */
#define VARLUNE_REGISTRY_CACHE_DEFAULT 8
#define VARLUNE_REGISTRY_CACHE_MAX 32
#define VARLUNE_DEFAULT_PRIORITY 127

VARLUNE_BEGIN_DECLS

/* The agent's records, declared in snmp_agent.h, agent_handler.h and
 * agent_registry.h. */
typedef struct varlune_agent_session_s varlune_agent_session;
typedef struct varlune_agent_request_info_s varlune_agent_request_info;
typedef struct varlune_request_info_s varlune_request_info;
typedef struct varlune_mib_handler_s varlune_mib_handler;
typedef struct varlune_handler_registration_s varlune_handler_registration;
typedef struct varlune_subtree_s varlune_subtree;

VARLUNE_END_DECLS

#endif
