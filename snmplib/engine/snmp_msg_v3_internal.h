// What snmp_parse does after snmpv3_parse: the hand-off of a failed message
// to its security model and the answer to an RFC 5343 context engine ID
// probe. Kept out of the public headers: only the library and the tests
// call it. The steps the security models take back into the engine are in
// engine/security_spi.h.
#pragma once

#include <varlune/pdu.h>
#include <varlune/types.h>

#include "engine/security_spi.h"

typedef struct varlune_session_s varlune_session;
typedef struct varlune_pdu_s varlune_pdu;
typedef struct snmp_sess_handle_s snmp_sess_handle;

// result is what snmpv3_parse returned for pdu; returns the result that
// snmp_parse is to give (SNMPERR_JUST_A_CONTEXT_PROBE for a probe). handle may be null: the
// failure then only becomes the session's library error code, and a probe
// is not answered.
extern "C" VARLUNE_EXPORT int varlune_snmpv3_after_parse(snmp_sess_handle *handle,
                                                         varlune_session *session, varlune_pdu *pdu,
                                                         int result) VARLUNE_NOEXCEPT;
