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
    int32_t retries; // resends done so far
    // Microseconds from a send to its expiry; 64 bits wide, since a PDU's
    // own time-out (PDU_FLAG_PDU_TIMEOUT) counts in 32-bit seconds.
    int64_t timeout;
    snmp_request_time time;   // the last send
    snmp_request_time expire; // time + timeout
    varlune_session *session; // not set by the send engine
    varlune_pdu *pdu;         // owned by the record
    // Set while the callback of its answer runs: a wait inside that
    // callback must neither time the request out nor hand it a second
    // answer, since a request completes once.
    bool answering;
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

    // Set once the session is closed; a close made while the engine is
    // inside a callback leaves the handle allocated, queued through
    // closing_next, until the dispatch scope ends.
    int32_t closing;
    snmp_sess_handle *closing_next;
    // The session id of the listening session a stream connection was
    // accepted on; 0 for every other session.
    int32_t accepted_from;

    // The datagrams taken from the socket at one wake-up, set up at the
    // first read of a datagram session; null until then.
    struct snmp_datagram_batch *batch;
} snmp_session_internals;

// Frees a session's datagram batch and whatever datagrams it still holds.
void snmp_datagram_batch_free(struct snmp_datagram_batch *batch) VARLUNE_NOEXCEPT;

// Runs the library's base set-up once (request and message identifiers,
// transport domains, default domains and targets, library defaults); every
// session-opening path calls it, so sessions work without init_snmp.
void snmp_base_init(void) VARLUNE_NOEXCEPT;

// The engine-ID probe of a v3 session, at open and before its first v3
// request that expects an answer: 1 success, 0 failure.
int snmp_sess_engine_probe(snmp_sess_handle *handle, varlune_session *session) VARLUNE_NOEXCEPT;

// The head of the global session list, for the walks of the read, time-out
// and select paths; the list is never changed through it. Exported for the
// library's tests only.
VARLUNE_EXPORT snmp_sess_handle *varlune_session_list_head(void) VARLUNE_NOEXCEPT;

} // extern "C"

namespace varlune::session {

// Puts a handle at the head of the global session list.
void list_push_front(snmp_sess_handle *handle) noexcept;

// The engine holds one of these while it runs callbacks or walks the
// session list. Meanwhile snmp_sess_close (and snmp_close) only take a
// session off the list and mark it closing; the handle, its internals, its
// requests and its copy stay allocated until the outermost scope ends,
// which then closes every marked session. Code that comes back from a
// callback asks closing() before it does more for that session.
class dispatch_scope {
  public:
    dispatch_scope() noexcept;
    ~dispatch_scope();
    dispatch_scope(const dispatch_scope &) = delete;
    dispatch_scope &operator=(const dispatch_scope &) = delete;
};

// Whether the handle has been closed (its memory waits for the end of the
// dispatch scope).
inline bool closing(const snmp_sess_handle *handle) noexcept {
    return handle->internals != nullptr && handle->internals->closing != 0;
}

// Called with a session copy just before its memory is given back, after
// its key material was wiped; for the library's tests.
using free_observer = void (*)(const varlune_session *copy);
void set_free_observer(free_observer observer) noexcept;

// The head of the global session list (varlune_session_list_head).
inline snmp_sess_handle *list_head() noexcept {
    return varlune_session_list_head();
}

} // namespace varlune::session
