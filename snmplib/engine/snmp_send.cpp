// The send engine: every PDU a program or the library sends passes here on
// its way to the transport. A PDU that expects an answer stays on the
// session's request list until the answer, its time-out or the close; this
// unit also resends expired requests and tells the caller's select loop
// which sockets to wait on and for how long.
//
// The time-out processing calls back into the program, which may close the
// session meanwhile: it runs inside a dispatch scope and asks whether the
// session is closing before it goes on.
#include <cerrno>
#include <cstring>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/secmod.h>
#include <varlune/snmp_alarm.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_message.h>
#include <varlune/tools.h>

#include "engine/engine_owners.h"
#include "engine/snmp_engine_internal.h"
#include "engine/transport_record_internal.h"

namespace {

// The fixed buffer of the build hook and the first size of the growing one.
constexpr size_t kBuildBufferSize = 2048;
constexpr int32_t kMicrosPerSecond = 1000000;

// AgentX (RFC 2741) command codes that, like the SNMP replies and
// notifications, are never answered.
constexpr int kAgentxCleanupSet = 11;
constexpr int kAgentxResponse = 18;

varlune_engine_clock_fn *engine_clock = nullptr;

bool expects_response(int command) {
    switch (command) {
    case SNMP_MSG_RESPONSE:
    case SNMP_MSG_TRAP:
    case SNMP_MSG_TRAP2:
    case SNMP_MSG_REPORT:
    case kAgentxCleanupSet:
    case kAgentxResponse:
        return false;
    default:
        return true;
    }
}

bool handle_usable(const snmp_sess_handle *handle) {
    return handle != nullptr && handle->session != nullptr && handle->internals != nullptr &&
           handle->transport != nullptr && !varlune::session::closing(handle);
}

bool is_earlier(const snmp_request_time &a, const snmp_request_time &b) {
    return a.sec < b.sec || (a.sec == b.sec && a.usec < b.usec);
}

bool is_zero(const snmp_request_time &t) {
    return t.sec == 0 && t.usec == 0;
}

snmp_request_time from_timeval(const struct timeval &tv) {
    return {int32_t(tv.tv_sec), int32_t(tv.tv_usec)};
}

void stamp(snmp_request_record *request) {
    struct timeval tv {};
    varlune::engine::now(&tv);
    request->time = from_timeval(tv);
    varlune::engine::add_microseconds(tv, request->timeout, &request->expire.sec,
                                      &request->expire.usec);
}

// The transport send with the errors the session reports for it.
bool transmit(snmp_sess_handle *handle, varlune_pdu *pdu, const u_char *message, size_t length) {
    const int sent = varlune_transport_send_packet(
        handle->transport, message, length, &pdu->transport_data, &pdu->transport_data_length);
    if (sent >= 0)
        return true;
    handle->session->s_snmp_errno = SNMPERR_BAD_SENDTO;
    handle->session->s_errno = errno;
    return false;
}

int send_core(snmp_sess_handle *handle, varlune_pdu *pdu, snmp_callback callback, void *cb_data) {
    if (!handle_usable(handle)) {
        VARLUNE_DEBUGMSGTL("sess_async_send", "send fail: closing...\n");
        snmp_errno = SNMPERR_BAD_SESSION;
        return 0;
    }
    varlune_session *session = handle->session;
    if (pdu == nullptr) {
        session->s_snmp_errno = SNMPERR_NULL_PDU;
        return 0;
    }
    session->s_snmp_errno = SNMPERR_SUCCESS;
    session->s_errno = 0;

    if (pdu->version == SNMP_DEFAULT_VERSION) {
        if (session->version == SNMP_DEFAULT_VERSION) {
            session->s_snmp_errno = SNMPERR_BAD_VERSION;
            return 0;
        }
        pdu->version = session->version;
    } else if (session->version != SNMP_DEFAULT_VERSION && pdu->version != session->version) {
        session->s_snmp_errno = SNMPERR_BAD_VERSION;
        return 0;
    }

    const bool expect = expects_response(pdu->command);
    if (expect)
        pdu->flags |= PDU_FLAG_EXPECT_RESPONSE;
    else
        pdu->flags &= ~PDU_FLAG_EXPECT_RESPONSE;
    // The request id is what reports the send as done, and a caller that
    // took 0 for failure would free a PDU the request list still holds.
    if (expect && pdu->reqid == 0)
        pdu->reqid = snmp_next_reqid();

    if (pdu->version == SNMP_VERSION_3 && expect && session->securityEngineIDLen == 0 &&
        (session->flags & SNMP_FLAGS_DONT_PROBE) == 0) {
        if (snmp_sess_engine_probe(handle, session) == 0)
            return 0;
    }

    varlune::owned<u_char> buffer;
    u_char *message = nullptr;
    size_t length = 0;
    if (!varlune::engine::build_message(handle, pdu, &buffer, &message, &length))
        return 0;

    const bool too_long =
        (pdu->version == SNMP_VERSION_3 && session->sndMsgMaxSize != 0 &&
         length > session->sndMsgMaxSize) ||
        (handle->transport->msg_max_size != 0 && length > handle->transport->msg_max_size);
    if (too_long) {
        session->s_snmp_errno = SNMPERR_TOO_LONG;
        return 0;
    }

    const bool sent = transmit(handle, pdu, message, length);
    buffer.reset();
    if (!sent)
        return 0;

    const int32_t reqid = pdu->reqid;
    if (expect) {
        // Until the record holds it, the PDU is still the caller's: a record
        // that cannot be had is a failed send.
        auto *request =
            static_cast<snmp_request_record *>(varlune_calloc(1, sizeof(snmp_request_record)));
        if (request == nullptr) {
            session->s_snmp_errno = SNMPERR_GENERR;
            return 0;
        }
        request->pdu = pdu;
        request->request_id = pdu->reqid;
        request->message_id = pdu->msgid;
        request->callback = callback;
        request->cb_data = cb_data;
        request->retries = 0;
        // A PDU's own time-out is whole seconds; 32 bits of microseconds
        // would hold no more than 2147 of them.
        request->timeout = (pdu->flags & PDU_FLAG_PDU_TIMEOUT) != 0
                               ? int64_t(pdu->time) * kMicrosPerSecond
                               : int64_t(session->timeout);
        stamp(request);
        snmp_session_internals *internals = handle->internals;
        if (internals->requestsEnd != nullptr)
            internals->requestsEnd->next = request;
        else
            internals->requests = request;
        internals->requestsEnd = request;
        return reqid;
    }
    // Nothing waits for this PDU, so it is the library's to free at once;
    // a request id of 0 (a reply to a request that carried 0) is still a
    // successful send and must not read as a failure.
    snmp_free_pdu(pdu);
    return reqid != 0 ? reqid : 1;
}

// The expired request of the session that comes first in its list, or null.
snmp_request_record *first_expired(snmp_session_internals *internals,
                                   const snmp_request_time &now) {
    for (snmp_request_record *r = internals->requests; r != nullptr; r = r->next)
        if (!r->answering && is_earlier(r->expire, now))
            return r;
    return nullptr;
}

// The time-out work of one session: resends and final time-outs. After a
// callback nothing read before it is trusted: the session may be closing,
// and the callback may have answered, resent or dropped other requests, so
// the walk starts again from the head of the list.
void session_timeout(snmp_sess_handle *handle) {
    snmp_session_internals *internals = handle->internals;
    struct timeval tv {};
    varlune::engine::now(&tv);
    const snmp_request_time now = from_timeval(tv);

    // A request resent here expires after now, so each round removes a
    // request or moves one past now, and the walk ends.
    snmp_request_record *request = first_expired(internals, now);
    while (request != nullptr) {
        varlune_session *session = handle->session;
        if (request->pdu != nullptr) {
            const sec_mod_definition *model = find_sec_mod(request->pdu->securityModel);
            if (model != nullptr && model->pdu_timed_out != nullptr)
                model->pdu_timed_out(request->pdu);
        }
        if (request->retries < session->retries) {
            // A failed resend stays on the list with its count raised and is
            // tried again at the next call.
            if (snmp_resend_request(handle, request, 1) != 0)
                return;
            request = first_expired(internals, now);
            continue;
        }
        void *magic = nullptr;
        const snmp_callback callback = varlune::engine::request_callback(request, session, &magic);
        // Off the list before the callback runs, which may send again; the
        // record stays ours, whatever the callback closes.
        varlune::engine::unlink_request(internals, request);
        request->next = nullptr;
        if (callback != nullptr)
            callback(VARLUNE_CALLBACK_OP_TIMED_OUT, session,
                     request->pdu != nullptr ? request->pdu->reqid : request->request_id,
                     request->pdu, magic);
        varlune::engine::free_request(request);
        if (varlune::session::closing(handle))
            return;
        request = first_expired(internals, now);
    }
}

} // namespace

namespace varlune::engine {

void now(struct timeval *tv) {
    if (engine_clock != nullptr)
        engine_clock(tv);
    else
        varlune_get_monotonic_clock(tv);
}

void add_microseconds(const struct timeval &start, int64_t microseconds, int32_t *sec,
                      int32_t *usec) {
    const int64_t total = int64_t(start.tv_usec) + microseconds;
    int64_t carry = total / kMicrosPerSecond;
    int64_t rest = total % kMicrosPerSecond;
    if (rest < 0) {
        rest += kMicrosPerSecond;
        --carry;
    }
    // An expiry past the 32-bit seconds of the request list is as good as
    // never; it must not wrap into the past.
    int64_t seconds = int64_t(start.tv_sec) + carry;
    if (seconds > INT32_MAX) {
        seconds = INT32_MAX;
        rest = kMicrosPerSecond - 1;
    }
    *sec = int32_t(seconds);
    *usec = int32_t(rest);
}

bool build_message(snmp_sess_handle *handle, varlune_pdu *pdu, varlune::owned<u_char> *buffer,
                   u_char **message, size_t *length) {
    varlune_session *session = handle->session;
    snmp_session_internals *internals = handle->internals;
    buffer->reset();
    size_t size = kBuildBufferSize;
    // A plain pointer: the builders may move the block (realloc).
    auto *block = static_cast<u_char *>(varlune_malloc(size));
    if (block == nullptr) {
        session->s_snmp_errno = SNMPERR_MALLOC;
        return false;
    }
    int result = -1;
    size_t used = 0;
    size_t offset = 0;
    if (internals->hook_realloc_build != nullptr) {
        result = internals->hook_realloc_build(session, pdu, &block, &size, &used);
        *message = block;
        *length = used;
    } else if (internals->hook_build != nullptr) {
        used = size;
        result = internals->hook_build(session, pdu, block, &used);
        *message = block;
        *length = used;
    } else if (varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REVERSE_ENCODE)) {
        result = snmp_build(&block, &size, &offset, session, pdu);
        // Built back to front: the message is the tail of the block.
        *message = block + (size - offset);
        *length = offset;
    } else {
        used = size;
        result = snmp_build(&block, &used, &offset, session, pdu);
        *message = block;
        *length = used;
    }
    buffer->reset(block);
    if (result < 0) {
        if (session->s_snmp_errno == SNMPERR_SUCCESS)
            session->s_snmp_errno = SNMPERR_BAD_ASN1_BUILD;
        buffer->reset();
        return false;
    }
    return true;
}

bool unlink_request(snmp_session_internals *internals, snmp_request_record *request) {
    snmp_request_record *previous = nullptr;
    for (snmp_request_record *r = internals->requests; r != nullptr; previous = r, r = r->next) {
        if (r != request)
            continue;
        if (previous != nullptr)
            previous->next = r->next;
        else
            internals->requests = r->next;
        if (internals->requestsEnd == r)
            internals->requestsEnd = previous;
        return true;
    }
    return false;
}

snmp_callback request_callback(const snmp_request_record *request, const varlune_session *session,
                               void **magic) {
    if (request->callback != nullptr) {
        *magic = request->cb_data;
        return request->callback;
    }
    *magic = session->callback_magic;
    return session->callback;
}

void free_request(snmp_request_record *request) {
    if (request == nullptr)
        return;
    snmp_free_pdu(request->pdu);
    varlune_free(request);
}

} // namespace varlune::engine

extern "C" {

void varlune_engine_set_clock(varlune_engine_clock_fn *clock) VARLUNE_NOEXCEPT {
    engine_clock = clock;
}

int snmp_sess_async_send_core(snmp_sess_handle *handle, varlune_pdu *pdu, snmp_callback callback,
                              void *cb_data) VARLUNE_NOEXCEPT {
    return send_core(handle, pdu, callback, cb_data);
}

int snmp_sess_async_send(snmp_sess_handle *handle, varlune_pdu *pdu, snmp_callback callback,
                         void *cb_data) VARLUNE_NOEXCEPT {
    if (handle == nullptr) {
        snmp_errno = SNMPERR_BAD_SESSION;
        return 0;
    }
    return send_core(handle, pdu, callback, cb_data);
}

int snmp_sess_send(snmp_sess_handle *handle, varlune_pdu *pdu) VARLUNE_NOEXCEPT {
    return snmp_sess_async_send(handle, pdu, nullptr, nullptr);
}

int snmp_async_send(varlune_session *session, varlune_pdu *pdu, snmp_callback callback,
                    void *cb_data) VARLUNE_NOEXCEPT {
    return snmp_sess_async_send(snmp_sess_pointer(session), pdu, callback, cb_data);
}

int snmp_send(varlune_session *session, varlune_pdu *pdu) VARLUNE_NOEXCEPT {
    return snmp_async_send(session, pdu, nullptr, nullptr);
}

int snmp_resend_request(snmp_sess_handle *handle, snmp_request_record *request,
                        int incr_retries) VARLUNE_NOEXCEPT {
    if (!handle_usable(handle)) {
        VARLUNE_DEBUGMSGTL("sess_resend", "resend fail: closing...\n");
        return 0;
    }
    if (request == nullptr || request->pdu == nullptr)
        return -1;
    if (incr_retries != 0)
        ++request->retries;
    const int32_t msgid = snmp_next_msgid();
    request->message_id = msgid;
    request->pdu->msgid = msgid;

    varlune::owned<u_char> buffer;
    u_char *message = nullptr;
    size_t length = 0;
    if (!varlune::engine::build_message(handle, request->pdu, &buffer, &message, &length))
        return -1;
    const bool sent = transmit(handle, request->pdu, message, length);
    buffer.reset();
    if (!sent) {
        snmp_set_detail(std::strerror(handle->session->s_errno));
        return -1;
    }
    stamp(request);
    return 0;
}

void snmp_sess_timeout(snmp_sess_handle *handle) VARLUNE_NOEXCEPT {
    if (handle == nullptr || handle->session == nullptr || handle->internals == nullptr ||
        varlune::session::closing(handle))
        return;
    varlune::session::dispatch_scope scope;
    session_timeout(handle);
}

void snmp_timeout(void) VARLUNE_NOEXCEPT {
    // The scope keeps the successor taken before each session's turn
    // allocated, whatever the callbacks close.
    varlune::session::dispatch_scope scope;
    for (snmp_sess_handle *handle = varlune::session::list_head(); handle != nullptr;) {
        snmp_sess_handle *next = handle->next;
        snmp_sess_timeout(handle);
        handle = next;
    }
}

int snmp_sess_select_prepare(snmp_sess_handle *handle, int *numfds, varlune_large_fd_set *fdset,
                             struct timeval *timeout, int *block, int flags) VARLUNE_NOEXCEPT {
    const bool one = handle != nullptr;
    if (one && varlune::session::closing(handle))
        return 0;
    // Closing a session here runs callbacks of its requests; the scope keeps
    // the successor of the walk allocated through them.
    varlune::session::dispatch_scope scope;
    int active = 0;
    int with_requests = 0;
    snmp_request_time earliest{0, 0};

    for (snmp_sess_handle *h = one ? handle : varlune::session::list_head(); h != nullptr;) {
        snmp_sess_handle *next = h->next;
        if (h->transport == nullptr) {
            if (one)
                break;
            h = next;
            continue;
        }
        if (h->transport->sock == -1) {
            // The peer went away (or stopped taking data, and the transport
            // gave the connection up): the program hears of it as of any
            // ended connection, since it may hold the session, and the
            // session goes.
            VARLUNE_DEBUGMSGTL("sess_select", "closing session %p with no socket\n",
                               static_cast<void *>(h));
            varlune_session *const session = h->session;
            if (!varlune::session::closing(h) && session->callback != nullptr)
                session->callback(VARLUNE_CALLBACK_OP_DISCONNECT, session, 0, nullptr,
                                  session->callback_magic);
            if (!varlune::session::closing(h)) { // the callback may have closed it already
                if (one)
                    snmp_sess_close(h);
                else
                    snmp_close(h->session);
            }
            if (one)
                break;
            h = next;
            continue;
        }
        const int sock = h->transport->sock;
        if (numfds != nullptr && sock + 1 > *numfds)
            *numfds = sock + 1;
        if (fdset != nullptr)
            varlune_large_fd_setfd(sock, fdset);
        if (h->internals != nullptr && h->internals->requests != nullptr) {
            ++with_requests;
            for (const snmp_request_record *r = h->internals->requests; r != nullptr; r = r->next) {
                if (r->answering)
                    continue; // its expiry no longer counts
                if (is_zero(earliest) || (!is_zero(r->expire) && is_earlier(r->expire, earliest)))
                    earliest = r->expire;
            }
        }
        ++active;
        if (one)
            break;
        h = next;
    }

    struct timeval tv_now {};
    varlune::engine::now(&tv_now);
    uint32_t alarm = 0;
    struct timeval alarm_due {};
    if (varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_ALARM_DONT_USE_SIG) &&
        (flags & SNMP_SELECT_NOALARMS) == 0)
        alarm = snmp_alarm_next_due_time(&alarm_due, &tv_now);

    if (alarm == 0 && with_requests == 0) {
        if (block != nullptr)
            *block = 1;
        return active;
    }
    if (alarm != 0) {
        const snmp_request_time due = from_timeval(alarm_due);
        if (is_zero(earliest) || is_earlier(due, earliest))
            earliest = due;
    }

    const snmp_request_time now = from_timeval(tv_now);
    int64_t delta_sec = int64_t(earliest.sec) - now.sec;
    int64_t delta_usec = int64_t(earliest.usec) - now.usec;
    if (delta_usec < 0) {
        delta_usec += kMicrosPerSecond;
        --delta_sec;
    }
    if (delta_sec < 0) {
        delta_sec = 0;
        delta_usec = 0;
    }
    if (block != nullptr && timeout != nullptr) {
        const bool shorter = delta_sec < timeout->tv_sec ||
                             (delta_sec == timeout->tv_sec && delta_usec < timeout->tv_usec);
        if (*block != 0 || shorter) {
            timeout->tv_sec = decltype(timeout->tv_sec)(delta_sec);
            timeout->tv_usec = decltype(timeout->tv_usec)(delta_usec);
            *block = 0;
        }
    }
    return active;
}

int snmp_sess_select_info_flags(snmp_sess_handle *handle, int *numfds, fd_set *fdset,
                                struct timeval *timeout, int *block, int flags) VARLUNE_NOEXCEPT {
    varlune_large_fd_set large;
    varlune_large_fd_set_init(&large, FD_SETSIZE);
    varlune_large_fd_set_from_fd_set(&large, fdset);
    const int active = snmp_sess_select_prepare(handle, numfds, &large, timeout, block, flags);
    if (fdset != nullptr && varlune_large_fd_set_to_fd_set(fdset, &large) < 0)
        snmp_log(LOG_ERR, "Use snmp_sess_select_info2() for processing large file descriptors\n");
    varlune_large_fd_set_cleanup(&large);
    return active;
}

int snmp_sess_select_info(snmp_sess_handle *handle, int *numfds, fd_set *fdset,
                          struct timeval *timeout, int *block) VARLUNE_NOEXCEPT {
    return snmp_sess_select_info_flags(handle, numfds, fdset, timeout, block, 0);
}

int snmp_sess_select_info2(snmp_sess_handle *handle, int *numfds, varlune_large_fd_set *fdset,
                           struct timeval *timeout, int *block) VARLUNE_NOEXCEPT {
    return snmp_sess_select_prepare(handle, numfds, fdset, timeout, block, 0);
}

int snmp_select_info(int *numfds, fd_set *fdset, struct timeval *timeout,
                     int *block) VARLUNE_NOEXCEPT {
    return snmp_sess_select_info_flags(nullptr, numfds, fdset, timeout, block, 0);
}

int snmp_select_info2(int *numfds, varlune_large_fd_set *fdset, struct timeval *timeout,
                      int *block) VARLUNE_NOEXCEPT {
    return snmp_sess_select_prepare(nullptr, numfds, fdset, timeout, block, 0);
}

} // extern "C"
