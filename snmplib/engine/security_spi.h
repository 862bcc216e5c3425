// The engine's side of the security models: what a model may ask of the
// message engine while it processes a message. It is the one engine header
// that snmplib/security/ includes (scripts/check-layers holds it to that);
// the rest of the engine the models reach through the public headers.
#pragma once

#include <varlune/pdu.h>
#include <varlune/types.h>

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
