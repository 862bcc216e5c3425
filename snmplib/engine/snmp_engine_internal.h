// What the send, receive and synchronous units of the message engine share:
// the clock their request times are read from, the resend and the packet
// processing steps that one calls in the other, and the check that a
// response came from the peer its request went to.
//
// The clock seam and the packet entry points are exported for the library's
// tests only; programs use the public header.
#pragma once

#include <varlune/platform_types.h>

#include <varlune/snmp_api.h>

#include "engine/engine_owners.h"
#include "engine/snmp_session_internal.h"

extern "C" {

typedef void(varlune_engine_clock_fn)(struct timeval *now);

// Replaces the monotonic clock that send times, expiries, time-out
// processing and the select preparation read; null puts the real one back.
// Tests drive retransmission with it instead of waiting.
VARLUNE_EXPORT void varlune_engine_set_clock(varlune_engine_clock_fn *clock) VARLUNE_NOEXCEPT;

// The send engine under the four send calls: the request id, or 0 with the
// reason in the session's errors.
int snmp_sess_async_send_core(snmp_sess_handle *handle, varlune_pdu *pdu, snmp_callback callback,
                              void *cb_data) VARLUNE_NOEXCEPT;

// Sends a request again under a new message id (the request id stays) and
// restarts its expiry; with incr_retries the resend is counted. 0, or -1
// when the build or the send failed.
VARLUNE_EXPORT int snmp_resend_request(snmp_sess_handle *handle, snmp_request_record *request,
                                       int incr_retries) VARLUNE_NOEXCEPT;

} // extern "C"

// The varbind at the 0-based position of the list, or null when the list is
// shorter.
varlune_varbind *varbind_at(varlune_varbind *list, size_t position);

namespace varlune::engine {

// The engine's current monotonic time.
void now(struct timeval *tv);

// The time a request expires: start + microseconds, the microseconds kept
// below one second; an expiry past the largest 32-bit second stops there.
void add_microseconds(const struct timeval &start, int64_t microseconds, int32_t *sec,
                      int32_t *usec);

// Builds the PDU for the session as the send path does (hooks first, then
// snmp_build in the direction VARLUNE_DS_LIB_REVERSE_ENCODE selects). On
// success the message is *length octets at *message inside *buffer; on
// failure *buffer is empty and the session's library error is set
// (SNMPERR_BAD_ASN1_BUILD when the builder left none).
bool build_message(snmp_sess_handle *handle, varlune_pdu *pdu, varlune::owned<u_char> *buffer,
                   u_char **message, size_t *length);

// Whether a response whose transport data is (opaque, length) comes from
// the peer the request was sent to. Unknown addresses on either side (a
// transport without addresses) do not count against a match.
bool from_request_peer(snmp_sess_handle *handle, const snmp_request_record *request,
                       const void *opaque, int32_t opaque_length);

// Unlinks the request from the session's list (the tail follows) without
// freeing it; false when it is not in the list.
bool unlink_request(snmp_session_internals *internals, snmp_request_record *request);

// Frees a request record with its PDU.
void free_request(snmp_request_record *request);

// The callback that hears about a request, and its data: the request's own,
// else the session's.
snmp_callback request_callback(const snmp_request_record *request, const varlune_session *session,
                               void **magic);

} // namespace varlune::engine
