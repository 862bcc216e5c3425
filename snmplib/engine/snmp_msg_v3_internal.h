// What snmp_parse does after snmpv3_parse: the hand-off of a failed message
// to its security model and the answer to an RFC 5343 context engine ID
// probe, and the reportable-command rule that the framing and the security
// model share. Kept out of the public headers: only the library and the
// tests call them.
#pragma once

#include <varlune/pdu.h>
#include <varlune/types.h>

typedef struct varlune_session_s varlune_session;
typedef struct varlune_pdu_s varlune_pdu;
typedef struct snmp_sess_handle_s snmp_sess_handle;

// The confirmed-class commands: a message carrying one of them goes out with
// the reportable flag set, and a failure to process it is answered with a
// Report.
inline bool varlune_command_is_reportable(int command) {
    switch (command) {
    case SNMP_MSG_GET:
    case SNMP_MSG_GETNEXT:
    case SNMP_MSG_SET:
    case SNMP_MSG_GETBULK:
    case SNMP_MSG_INFORM:
        return true;
    default:
        return false;
    }
}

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
