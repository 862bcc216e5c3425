// The library's private per-session state: the request list, the packet
// hooks and the stream receive buffer that hang off a session handle, and
// the steps of opening a session that the receive path repeats for every
// accepted stream connection.
#pragma once

#include <cstddef>
#include <cstdint>

#include <varlune/snmp_api.h>

#include "engine/session_handle.h"

extern "C" {

// A monotonic time as the request list keeps it.
struct snmp_request_time {
    int32_t sec;
    int32_t usec; // always below 1,000,000
};

// One outstanding request, kept in the order sent (appended at the tail).
// Records come zero-filled from varlune_calloc and go with varlune_free after
// their PDU (snmp_free_pdu): closing a session frees those still listed.
typedef struct snmp_request_record {
    struct snmp_request_record *next;
    int32_t request_id;
    int32_t message_id;     // replaced at every resend
    snmp_callback callback; // null: the session's callback serves
    void *cb_data;
    int32_t retries;          // resends done so far
    int32_t timeout;          // microseconds from a send to its expiry
    snmp_request_time time;   // the last send
    snmp_request_time expire; // time + timeout
    varlune_session *session; // not set by the send engine
    varlune_pdu *pdu;         // owned by the record
} snmp_request_record;

typedef struct snmp_session_internals {
    snmp_request_record *requests;    // head of the request list
    snmp_request_record *requestsEnd; // its tail

    snmp_pre_parse_hook hook_pre;
    snmp_parse_hook hook_parse;
    snmp_post_parse_hook hook_post;
    snmp_build_hook hook_build;
    snmp_realloc_build_hook hook_realloc_build;
    snmp_check_packet_hook check_packet;
    snmp_create_pdu_hook hook_create_pdu;

    // Partial stream data held between reads.
    u_char *packet;
    size_t packet_len;  // octets held
    size_t packet_size; // octets allocated
} snmp_session_internals;

// Runs the library's base set-up once (request and message identifiers,
// transport domains, default domains and targets, library defaults); every
// session-opening path calls it, so sessions work without init_snmp.
void snmp_base_init(void);

// The engine-ID probe of a v3 session, at open and before its first v3
// request that expects an answer: 1 success, 0 failure.
int snmp_sess_engine_probe(snmp_sess_handle *handle, varlune_session *session);

// The head of the global session list, for the walks of the read, time-out
// and select paths; the list is never changed through it. Exported for the
// library's tests only.
VARLUNE_EXPORT snmp_sess_handle *varlune_session_list_head(void);

} // extern "C"

namespace varlune::session {

// Puts a handle at the head of the global session list.
void list_push_front(snmp_sess_handle *handle);

// The head of the global session list (varlune_session_list_head).
inline snmp_sess_handle *list_head() {
    return varlune_session_list_head();
}

} // namespace varlune::session
