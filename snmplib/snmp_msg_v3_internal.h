// What snmp_parse does after snmpv3_parse: the hand-off of a failed message
// to its security model and the answer to an RFC 5343 context engine ID
// probe. Kept out of the public headers: only the message entry point and
// the tests call it.
#pragma once

#include <varlune/types.h>

typedef struct varlune_session_s varlune_session;
typedef struct varlune_pdu_s varlune_pdu;
typedef struct snmp_sess_handle_s snmp_sess_handle;

// result is what snmpv3_parse returned for pdu; returns the result that
// snmp_parse is to give (-66 for a context probe). handle may be null: the
// failure then only becomes the session's library error code, and a probe
// is not answered.
extern "C" VARLUNE_EXPORT int varlune_snmpv3_after_parse(snmp_sess_handle *handle,
                                                         varlune_session *session, varlune_pdu *pdu,
                                                         int result);

// The msgMaxSize limits noted for received reportable messages that are
// still waiting for their answer (for tests: their count, and a reset).
extern "C" VARLUNE_EXPORT size_t varlune_snmpv3_pending_limits(void);
extern "C" VARLUNE_EXPORT void varlune_snmpv3_clear_pending_limits(void);
