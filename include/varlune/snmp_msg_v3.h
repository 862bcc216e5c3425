/*
 * The SNMPv3 message (RFC 3412): the header with msgID, msgMaxSize, msgFlags
 * and msgSecurityModel, the scoped PDU, and the Report PDUs (RFC 3412,
 * RFC 3414) that tell a peer why its message was dropped.
 *
 * snmp_build and snmp_parse (snmp_message.h) hand version 3 messages to
 * snmpv3_build and snmpv3_parse; both share their buffer conventions.
 */
#ifndef VARLUNE_SNMP_MSG_V3_H
#define VARLUNE_SNMP_MSG_V3_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_session_s varlune_session;
typedef struct varlune_pdu_s varlune_pdu;

/* msgFlags bits. */
#define SNMP_MSG_FLAG_AUTH_BIT 0x01u
#define SNMP_MSG_FLAG_PRIV_BIT 0x02u
#define SNMP_MSG_FLAG_RPRT_BIT 0x04u

/* The message processing model of SNMPv3 (RFC 3411 SnmpMessageProcessingModel). */
#define SNMP_MP_MODEL_SNMPv3 3

/* Bounds of the header fields that a received message must keep. */
#define VARLUNE_SNMPV3_MSGID_MAX 2147483647
#define VARLUNE_SNMPV3_MIN_MSG_MAX_SIZE 484
#define VARLUNE_SNMPV3_MAX_MSG_MAX_SIZE 2147483647
/* Longest contextEngineID and contextName a scoped PDU may carry. */
#define VARLUNE_SNMPV3_CONTEXT_ENGINEID_MAX 32
#define VARLUNE_SNMPV3_CONTEXT_NAME_MAX 256
/* The whole message in forward encoding, the scoped PDU buffer of both
 * directions, and the maxMsgSize handed to the security model. */
#define VARLUNE_SNMPV3_FORWARD_BUFFER_SIZE 1472
/* The RFC 5343 context engine ID that asks for the local engine ID. */
#define VARLUNE_SNMPV3_PROBE_CONTEXT_ENGINEID_LEN 5
#define VARLUNE_SNMPV3_PROBE_CONTEXT_ENGINEID "\x80\x00\x00\x00\x06"

/*
 * Builds the message for a PDU of version 3, with the buffer conventions of
 * snmp_build. Returns 0, -1 or a negative library error code; any result but
 * -1 also becomes the session's library error code. In forward encoding
 * *pkt_len ends as the message length that the security model sets.
 */
VARLUNE_EXPORT int snmpv3_build(u_char **pkt, size_t *pkt_len, size_t *offset,
                                varlune_session *session, varlune_pdu *pdu) VARLUNE_NOEXCEPT;

/*
 * Parses the message of *length octets at data into the PDU. Returns 0, or
 * SNMPERR_ASN_PARSE_ERR for a malformed header, scoped PDU or PDU,
 * SNMPERR_UNKNOWN_SEC_MODEL, SNMPERR_INVALID_MSG (privacy without
 * authentication), SNMPERR_MALLOC, SNMPERR_GENERR, or the code of the
 * security model's in_msg. On failure the PDU keeps what was read; the
 * caller frees it.
 */
VARLUNE_EXPORT int snmpv3_parse(varlune_pdu *pdu, u_char *data, size_t *length,
                                varlune_session *session) VARLUNE_NOEXCEPT;

/*
 * Rewrites the PDU in place into the REPORT that answers the USM failure
 * code (SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL, SNMPERR_USM_NOTINTIMEWINDOW,
 * SNMPERR_USM_UNKNOWNSECURITYNAME, SNMPERR_USM_UNKNOWNENGINEID,
 * SNMPERR_USM_AUTHENTICATIONFAILURE, SNMPERR_USM_DECRYPTIONERROR). Returns
 * 0, or -1 for a code without a
 * report (the PDU is then left as it was).
 */
VARLUNE_EXPORT int snmpv3_fill_report(varlune_pdu *pdu, int error) VARLUNE_NOEXCEPT;

/* The library error code a received REPORT stands for; SNMPERR_UNKNOWN_REPORT
 * when unknown,
 * without varbinds, or for a null PDU. */
VARLUNE_EXPORT int snmpv3_report_error_code(varlune_pdu *pdu) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
