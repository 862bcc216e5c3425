// The single-session handle: the element of the global session list and
// what the snmp_sess_* calls work on. Programs see it only as an opaque
// pointer.
#pragma once

#include <varlune/session.h>

// The request list, packet hooks and stream receive buffer of a session.
struct snmp_session_internals;

struct snmp_sess_handle_s {
    snmp_sess_handle *next;
    varlune_session *session;
    varlune_transport *transport;
    struct snmp_session_internals *internals;
};
