// What snmp_parse does after snmpv3_parse: the hand-off of a failed message
// to its security model and the answer to an RFC 5343 context engine ID
// probe; the reportable-command rule that the framing and the security
// model share; and the end of a request that an unverifiable REPORT
// answers. Kept out of the public headers: only the library and the tests
// call them.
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
// snmp_parse is to give (SNMPERR_JUST_A_CONTEXT_PROBE for a probe). handle may be null: the
// failure then only becomes the session's library error code, and a probe
// is not answered.
extern "C" VARLUNE_EXPORT int varlune_snmpv3_after_parse(snmp_sess_handle *handle,
                                                         varlune_session *session, varlune_pdu *pdu,
                                                         int result) VARLUNE_NOEXCEPT;

namespace varlune::v3 {

// A REPORT that failed its security check (the peer signed it with a key
// this side does not share) is never an answer, but RFC 3412 7.2 lets the
// requester learn from it that its request went unheard. When report is a
// v3 REPORT whose msgID is that of an outstanding request on the handle,
// from the peer the request went to and for the engine it went to, the
// request ends with SNMPERR_AUTHENTICATION_FAILURE: its callback hears of
// it through a REPORT of our own that carries usmStatsWrongDigests and the
// request's identifiers, and nothing of the received message. True when a
// request ended so.
bool end_request_for_unverified_report(snmp_sess_handle *handle, const varlune_pdu *report);

} // namespace varlune::v3
