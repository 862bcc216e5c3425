/*
 * Messages on the wire: the PDU codec and the entry points that frame a PDU
 * as one message for a session (SNMPv1 and SNMPv2c community messages here;
 * SNMPv3 continues in the v3 framing).
 *
 * Reverse encoding writes back to front into a growable heap buffer: the
 * last *offset octets of the *pkt_len octets at *pkt are what is built, and
 * the buffer may be replaced by a larger one. Forward encoding writes front
 * to back into a fixed buffer.
 */
#ifndef VARLUNE_SNMP_MESSAGE_H
#define VARLUNE_SNMP_MESSAGE_H

#include <varlune/pdu.h>
#include <varlune/session.h>
#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* The enterprise a v1 TRAP without one is sent with: 1.3.6.1.4.1.3.1.1. */
#define VARLUNE_DEFAULT_ENTERPRISE_LEN 9
/* The largest community a received community message may carry. */
#define VARLUNE_MAX_COMMUNITY_LEN 256

/* PDU element, front to back: returns the position past it, or null.
 * *out_length is the space left and is lowered by what is written. */
VARLUNE_EXPORT u_char *snmp_pdu_build_forward(varlune_pdu *pdu, u_char *cp,
                                              size_t *out_length) VARLUNE_NOEXCEPT;
/* PDU element, back to front in front of the last *offset octets; 1 or 0. */
VARLUNE_EXPORT int snmp_pdu_realloc_rbuild(u_char **pkt, size_t *pkt_len, size_t *offset,
                                           varlune_pdu *pdu) VARLUNE_NOEXCEPT;
/* Decodes the PDU element at data into pdu; *length counts the octets left
 * in the enclosing element. 0, or -1 (varbinds read so far stay in pdu). */
VARLUNE_EXPORT int snmp_pdu_decode(varlune_pdu *pdu, u_char *data, size_t *length) VARLUNE_NOEXCEPT;

/* One message for the session. 0, or -1 with the session's library error
 * code saying why. Forward encoding: *pkt is a buffer of *pkt_len octets and
 * *pkt_len becomes the message length; offset is not used. Reverse encoding:
 * the message is the last *offset octets of the (possibly replaced) block. */
VARLUNE_EXPORT int snmp_build(u_char **pkt, size_t *pkt_len, size_t *offset,
                              varlune_session *session, varlune_pdu *pdu) VARLUNE_NOEXCEPT;
/* Decodes one message of length octets into pdu, a freshly created PDU.
 * The handle is used by the SNMPv3 path only and may be null. 0, or -1 or a
 * negative library error code (the session's code is then never left 0). */
VARLUNE_EXPORT int snmp_parse(snmp_sess_handle *handle, varlune_session *session, varlune_pdu *pdu,
                              u_char *data, size_t length) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
