// The receive path: after select reports a readable socket, accept
// connections on listening stream sessions, read datagrams or stream data,
// cut a stream into whole messages, parse each one and hand it to the
// request it answers or to the session's callback.
//
// A callback may close the session it is called for. The read entries keep
// a dispatch scope open meanwhile, so the handle, its internals and its
// requests stay allocated until the scope ends; what follows a callback
// only asks whether the session is closing.

#include <cerrno>
#include <climits>
#include <cstring>

#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/secmod.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_message.h>
#include <varlune/snmp_msg_v3.h>
#include <varlune/tools.h>

#include "ber/pdu_codec.h"
#include "engine/engine_owners.h"
#include "engine/snmp_engine_internal.h"
#include "engine/stream_framing_internal.h"
#include "engine/tdomain_internal.h"
#include "engine/transport_spi.h"
#include "engine/transport_record_internal.h"
#include "net.h"

namespace {

using varlune::session::closing;

// The largest message a stream may carry (BER lengths beyond it read as
// broken); held data is never allowed to reach it either.
constexpr size_t kStreamLimit = 0x7fffffff;
// Accepted connections one listening session keeps open when
// VARLUNE_DS_LIB_STREAM_MAX_CONNECTIONS says nothing.
constexpr int kDefaultMaxConnections = 64;

void free_security_state(varlune_pdu *pdu) {
    if (pdu == nullptr || pdu->security_state == nullptr)
        return;
    const sec_mod_definition *model = find_sec_mod(pdu->securityModel);
    if (model == nullptr)
        snmp_log(LOG_ERR, "Can't find security model to free ptr: %d\n", pdu->securityModel);
    else if (model->state_ref_free == nullptr)
        snmp_log(LOG_ERR, "Security Model %d can't free state references\n", pdu->securityModel);
    else
        model->state_ref_free(pdu->security_state);
    pdu->security_state = nullptr;
}

void set_system_error(varlune_session *session, int code) {
    const int error = errno;
    session->s_snmp_errno = code;
    session->s_errno = error;
    snmp_set_detail(std::strerror(error));
}

bool same_octets(const void *a, size_t a_len, const void *b, size_t b_len) {
    return a_len == b_len && (a_len == 0 || std::memcmp(a, b, a_len) == 0);
}

// The 6-octet IPv4 form of the remote end of an address pair or a bare
// socket address; false for anything else.
bool ipv4_octets(const void *data, int32_t length, u_char out[VARLUNE_IPV4_ADDRESS_OCTETS]) {
    if (data == nullptr || (length != VARLUNE_IPV4_PAIR_SIZE && length != VARLUNE_SOCKADDR_IN_SIZE))
        return false;
    sockaddr_in address{};
    std::memcpy(&address, data, sizeof address);
    if (address.sin_family != AF_INET)
        return false;
    std::memcpy(out, &address.sin_addr, 4);
    const uint16_t port = ntohs(address.sin_port);
    out[4] = u_char(port >> 8);
    out[5] = u_char(port & 0xff);
    return true;
}

bool is_synch_wait(snmp_callback callback) {
    return callback == &snmp_synch_input;
}

// Tells the program that the stream connection ended: the peer closed it or
// broke its framing.
void report_disconnect(snmp_sess_handle *handle) {
    varlune_session *session = handle->session;
    if (!closing(handle) && session->callback != nullptr)
        session->callback(VARLUNE_CALLBACK_OP_DISCONNECT, session, 0, nullptr,
                          session->callback_magic);
}

// Whether a PDU that reached the session's callback without being matched
// answers one of the session's outstanding requests, from the peer that
// request went to.
bool answers_outstanding_request(snmp_sess_handle *handle, const varlune_pdu *pdu) {
    for (const snmp_request_record *r = handle->internals->requests; r != nullptr; r = r->next)
        if (r->request_id == pdu->reqid &&
            varlune::engine::from_request_peer(handle, r, pdu->transport_data,
                                               pdu->transport_data_length))
            return true;
    return false;
}

// Takes the session's copy of the peer's engine ID from a REPORT, the
// answer to engine discovery. False when memory ran out.
bool learn_engine_id(varlune_session *session, const varlune_pdu *report) {
    if (session->securityEngineIDLen != 0 || report->securityEngineIDLen == 0)
        return true;
    using varlune::msg::replace_octets;
    if (!replace_octets(&session->securityEngineID, &session->securityEngineIDLen,
                        report->securityEngineID, report->securityEngineIDLen))
        return false;
    return session->contextEngineIDLen != 0 ||
           replace_octets(&session->contextEngineID, &session->contextEngineIDLen,
                          report->securityEngineID, report->securityEngineIDLen);
}

enum class match_result { none, handled, failed };

// Hands a response-class PDU to the request it answers: an SNMPv3 answer
// by its msgID, any other by its request id, and either only from the peer
// the request went to. An answer of another version than its request's
// (a community RESPONSE to an SNMPv3 request) answers nothing.
match_result match_response(snmp_sess_handle *handle, varlune_pdu *pdu) {
    varlune_session *session = handle->session;
    snmp_session_internals *internals = handle->internals;
    for (snmp_request_record *request = internals->requests; request != nullptr;) {
        snmp_request_record *next = request->next;
        if (request->answering) {
            request = next;
            continue;
        }
        if (pdu->version == SNMP_VERSION_3) {
            if (request->message_id != pdu->msgid) {
                request = next;
                continue;
            }
            if (snmpv3_verify_response(request, pdu) == 0 ||
                !varlune::engine::from_request_peer(handle, request, pdu->transport_data,
                                                    pdu->transport_data_length))
                return match_result::none;
        } else if (request->request_id != pdu->reqid ||
                   (request->pdu != nullptr && request->pdu->version != pdu->version) ||
                   !varlune::engine::from_request_peer(handle, request, pdu->transport_data,
                                                       pdu->transport_data_length)) {
            request = next;
            continue;
        }

        void *magic = nullptr;
        const snmp_callback callback = varlune::engine::request_callback(request, session, &magic);
        if (callback != nullptr) {
            request->answering = true;
            const int taken =
                callback(VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE, session, pdu->reqid, pdu, magic);
            request->answering = false;
            if (taken != 1) {
                // Not taken: the request stays and a later answer may still end it.
                request = request->next;
                continue;
            }
        }
        if (pdu->command == SNMP_MSG_REPORT) {
            const bool time_window = session->s_snmp_errno == SNMPERR_NOT_IN_TIME_WINDOW ||
                                     snmpv3_report_error_code(pdu) == SNMPERR_NOT_IN_TIME_WINDOW;
            if (time_window && request->retries <= session->retries) {
                // The report taught the engine the peer's time: try again now.
                snmp_resend_request(handle, request, 1);
                return match_result::handled;
            }
            if (is_synch_wait(callback) && magic != nullptr)
                static_cast<synch_wait_state *>(magic)->waiting = 0;
            if (!learn_engine_id(session, pdu))
                return match_result::failed;
        }
        if (varlune::engine::unlink_request(internals, request)) {
            request->next = nullptr;
            varlune::engine::free_request(request);
        }
        return match_result::handled;
    }
    return match_result::none;
}

struct stream_context {
    snmp_sess_handle *handle;
    int result;
};

// The session's packet-length hook, reached through the framing's context.
int stream_length_hook(void *context, const u_char *data, size_t length) {
    const snmp_sess_handle *handle = static_cast<stream_context *>(context)->handle;
    const size_t total = handle->internals->check_packet(const_cast<u_char *>(data), length);
    // A length past the stream limit (a hook's -1 among them) is no message.
    return total > kStreamLimit ? -1 : int(total);
}

bool deliver_stream_message(void *context, u_char *packet, size_t length, void *opaque,
                            int32_t opaque_length) {
    auto *c = static_cast<stream_context *>(context);
    snmp_sess_handle *h = c->handle;
    if (closing(h)) {
        varlune_free(opaque);
        return false;
    }
    c->result = snmp_sess_process_packet(h, h->session, h->internals, h->transport, opaque,
                                         opaque_length, packet, length);
    // A callback that closed the session leaves the rest of the stream unread.
    return !closing(h);
}

// The largest message this stream session takes; longer ones close it.
size_t stream_maximum(const snmp_sess_handle *handle) {
    size_t maximum = handle->session->rcvMsgMaxSize;
    if (maximum == 0 ||
        (handle->transport->msg_max_size != 0 && handle->transport->msg_max_size < maximum))
        maximum = handle->transport->msg_max_size;
    if (maximum == 0 || maximum > kStreamLimit)
        maximum = kStreamLimit;
    return maximum;
}

int read_stream(snmp_sess_handle *handle) {
    snmp_session_internals *internals = handle->internals;
    varlune_stream_buffer buffer{internals->packet, internals->packet_len, internals->packet_size};
    stream_context context{handle, 0};
    const varlune_stream_framing framing{
        stream_maximum(handle), internals->check_packet != nullptr ? &stream_length_hook : nullptr,
        &deliver_stream_message, &context};
    int delivered = 0;
    const varlune_stream_result result =
        varlune_stream_receive(handle->transport, &buffer, framing, &delivered);
    // The internals outlive a close made by a callback until the dispatch
    // scope ends, so the buffer always goes back to them.
    internals->packet = buffer.data;
    internals->packet_len = buffer.held;
    internals->packet_size = buffer.size;
    if (result != VARLUNE_STREAM_READ_OK) {
        // The transport is closed; the session stays, with no socket, until
        // the select preparation closes it.
        report_disconnect(handle);
        return -1;
    }
    return delivered > 0 ? context.result : 0;
}

// One datagram at a time, through the transport's own receive.
int read_one_datagram(snmp_sess_handle *handle) {
    varlune::owned<u_char> buffer(
        static_cast<u_char *>(varlune_malloc(VARLUNE_RECEIVE_BUFFER_SIZE)));
    if (buffer == nullptr)
        return 0;
    void *received_opaque = nullptr;
    int32_t opaque_length = 0;
    const int received =
        varlune_transport_recv_packet(handle->transport, buffer.get(), VARLUNE_RECEIVE_BUFFER_SIZE,
                                      &received_opaque, &opaque_length);
    varlune::owned<void> opaque(received_opaque);
    if (received == -1) {
        set_system_error(handle->session, SNMPERR_BAD_RECVFROM);
        return -1;
    }
    if (received == 0 && (handle->transport->flags & TRANSPORT_FLAG_EMPTY_PACKET) != 0) {
        handle->transport->flags &= ~TRANSPORT_FLAG_EMPTY_PACKET;
        return 0;
    }
    // The packet processing takes the transport data over.
    return snmp_sess_process_packet(handle, handle->session, handle->internals, handle->transport,
                                    opaque.release(), opaque_length, buffer.get(),
                                    received > 0 ? size_t(received) : 0);
}

} // namespace

// The datagrams one wake-up took from the socket, handled in the order they
// arrived. The bound keeps a flood on one socket from holding off the
// timers and the other sessions: after that many the select loop runs
// again. Each slot has the room of the single receive; the pages a short
// datagram leaves untouched cost no memory.
constexpr int kDatagramBatch = 16;

struct snmp_datagram_batch {
    u_char *room; // kDatagramBatch slots of VARLUNE_RECEIVE_BUFFER_SIZE
    varlune::udp::received_datagram items[kDatagramBatch];
    int count; // taken at the last wake-up
    int next;  // the first not handed on yet
    bool walking;
};

void snmp_datagram_batch_free(snmp_datagram_batch *batch) VARLUNE_NOEXCEPT {
    if (batch == nullptr)
        return;
    for (int i = batch->next; i < batch->count; ++i)
        varlune_free(batch->items[i].opaque);
    varlune_free(batch->room);
    varlune_free(batch);
}

namespace {

snmp_datagram_batch *batch_of(snmp_session_internals *internals) {
    if (internals->batch != nullptr)
        return internals->batch;
    auto *batch =
        static_cast<snmp_datagram_batch *>(varlune_calloc(1, sizeof(snmp_datagram_batch)));
    if (batch == nullptr)
        return nullptr;
    batch->room =
        static_cast<u_char *>(varlune_malloc(size_t(kDatagramBatch) * VARLUNE_RECEIVE_BUFFER_SIZE));
    if (batch->room == nullptr) {
        varlune_free(batch);
        return nullptr;
    }
    internals->batch = batch;
    return batch;
}

// The receive trace of varlune_transport_recv_packet, for a datagram that
// came in a batch.
void trace_received(varlune_transport *t, int count, const void *opaque, int32_t opaque_length) {
    if (count > 0 && snmp_get_do_debugging() && debug_is_token_registered("transport:recv") == 0) {
        varlune::owned<char> peer(varlune_transport_describe_peer(t, opaque, opaque_length));
        VARLUNE_DEBUGMSGTL("transport:recv", "%d bytes from %s\n", count,
                           peer != nullptr ? peer.get() : "[NIL]");
    }
}

// Hands the next datagram of the batch on to the packet processing.
int process_next(snmp_sess_handle *handle, snmp_datagram_batch *batch) {
    varlune::udp::received_datagram &item = batch->items[batch->next++];
    void *opaque = item.opaque;
    item.opaque = nullptr;
    if (opaque == nullptr)
        return -1; // no memory for its address: it cannot be answered
    trace_received(handle->transport, item.length, opaque, item.opaque_length);
    return snmp_sess_process_packet(handle, handle->session, handle->internals, handle->transport,
                                    opaque, item.opaque_length, item.packet,
                                    item.length > 0 ? size_t(item.length) : 0);
}

// Every datagram waiting at this wake-up (up to the batch bound), in the
// order they arrived; the result of the last one's processing.
int read_datagram(snmp_sess_handle *handle) {
    varlune_transport *transport = handle->transport;
    if (!varlune::udp::receives_batches(transport))
        return read_one_datagram(handle);
    snmp_datagram_batch *batch = batch_of(handle->internals);
    if (batch == nullptr)
        return read_one_datagram(handle);
    if (batch->walking) {
        // A read from inside a callback (a synchronous request made while
        // answering) takes the next datagram in arrival order; once the
        // batch is used up the slots are still in use, so it reads alone.
        return batch->next < batch->count ? process_next(handle, batch) : read_one_datagram(handle);
    }
    for (int i = 0; i < kDatagramBatch; ++i) {
        batch->items[i] = varlune::udp::received_datagram{};
        batch->items[i].packet = batch->room + size_t(i) * VARLUNE_RECEIVE_BUFFER_SIZE;
        batch->items[i].size = VARLUNE_RECEIVE_BUFFER_SIZE;
    }
    const int got = varlune::udp::receive_batch(transport, batch->items, kDatagramBatch);
    if (got < 0) {
        set_system_error(handle->session, SNMPERR_BAD_RECVFROM);
        return -1;
    }
    batch->count = got;
    batch->next = 0;
    batch->walking = true;
    int result = 0;
    while (batch->next < batch->count && !closing(handle))
        result = process_next(handle, batch);
    // A session closed by a callback takes no more of what was read.
    for (int i = batch->next; i < batch->count; ++i) {
        varlune_free(batch->items[i].opaque);
        batch->items[i].opaque = nullptr;
    }
    batch->count = batch->next = 0;
    batch->walking = false;
    return result;
}

// The accepted connections a listening session may keep open at once.
int connection_limit() {
    const int configured =
        varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_STREAM_MAX_CONNECTIONS);
    return configured > 0 ? configured : kDefaultMaxConnections;
}

// The open connections accepted on the listening session with this id.
int open_connections(int32_t listening_id) {
    int count = 0;
    for (snmp_sess_handle *h = varlune::session::list_head(); h != nullptr; h = h->next)
        if (h->internals != nullptr && h->internals->accepted_from == listening_id &&
            h->transport != nullptr && h->transport->sock >= 0 && !closing(h))
            ++count;
    return count;
}

int accept_connection(snmp_sess_handle *handle) {
    varlune_transport *listening = handle->transport;
    const int sock = listening->f_accept != nullptr ? listening->f_accept(listening) : -1;
    if (sock < 0) {
        set_system_error(handle->session, SNMPERR_BAD_RECVFROM);
        return -1;
    }
    const int32_t listening_id = handle->session->sessid;
    const int limit = connection_limit();
    if (open_connections(listening_id) >= limit) {
        // Taken off the backlog and closed at once: left there, the peer
        // would wait for ever and the socket would stay readable.
        varlune::owned<char> peer(
            varlune_transport_describe_peer(listening, listening->data, listening->data_length));
        snmp_log(LOG_WARNING, "refused connection from %s: %d connections already open\n",
                 peer != nullptr ? peer.get() : "[NIL]", limit);
        vl_net_close(sock);
        return 0;
    }
    varlune::transport_record_ptr connection(varlune_transport_duplicate(listening));
    if (connection == nullptr) {
        vl_net_close(sock);
        set_system_error(handle->session, SNMPERR_MALLOC);
        return -1;
    }
    connection->sock = sock;
    connection->flags &= ~TRANSPORT_FLAG_LISTEN;
    const snmp_session_internals *hooks = handle->internals;
    // snmp_sess_add takes the transport over, whatever it returns.
    snmp_sess_handle *added = snmp_sess_add(
        handle->session, connection.release(), hooks->hook_pre, hooks->hook_parse, hooks->hook_post,
        hooks->hook_build, hooks->hook_realloc_build, hooks->check_packet, hooks->hook_create_pdu);
    if (added == nullptr)
        return 0;
    added->internals->accepted_from = listening_id;
    // A listening session's receive maximum is that of its connections.
    added->session->rcvMsgMaxSize = handle->session->rcvMsgMaxSize;
    varlune::session::list_push_front(added);
    if (added->session->callback != nullptr)
        added->session->callback(VARLUNE_CALLBACK_OP_CONNECT, added->session, 0, nullptr,
                                 handle->session->callback_magic);
    return 0;
}

int read_core(snmp_sess_handle *handle, varlune_large_fd_set *fdset) {
    if (handle == nullptr || handle->session == nullptr || handle->internals == nullptr ||
        handle->transport == nullptr || closing(handle)) {
        VARLUNE_DEBUGMSGTL("sess_read", "read fail: closing...\n");
        return 0;
    }
    varlune_transport *transport = handle->transport;
    if (transport->sock < 0) {
        snmp_log(LOG_INFO, "transport->sock got negative fd value %d\n", transport->sock);
        return 0;
    }
    if (fdset == nullptr || varlune_large_fd_is_set(transport->sock, fdset) == 0)
        return 0;
    handle->session->s_snmp_errno = SNMPERR_SUCCESS;
    handle->session->s_errno = 0;

    if ((transport->flags & TRANSPORT_FLAG_LISTEN) != 0)
        return accept_connection(handle);
    if ((transport->flags & TRANSPORT_FLAG_STREAM) != 0)
        return read_stream(handle);
    return read_datagram(handle);
}

} // namespace

namespace varlune::engine {

bool from_request_peer(snmp_sess_handle *handle, const snmp_request_record *request,
                       const void *opaque, int32_t opaque_length) {
    const varlune_transport *transport = handle->transport;
    // A connected stream has one peer; a broadcast request is answered by
    // whoever hears it.
    if (transport == nullptr || (transport->flags & TRANSPORT_FLAG_STREAM) != 0 ||
        (handle->session->flags & SNMP_FLAGS_UDP_BROADCAST) != 0)
        return true;
    u_char from[VARLUNE_IPV4_ADDRESS_OCTETS];
    if (!ipv4_octets(opaque, opaque_length, from))
        return true;
    u_char to[VARLUNE_IPV4_ADDRESS_OCTETS];
    const varlune_pdu *sent = request->pdu;
    if (sent != nullptr && ipv4_octets(sent->transport_data, sent->transport_data_length, to))
        return same_octets(from, sizeof from, to, sizeof to);
    if (transport->remote != nullptr && transport->remote_length > 0)
        return same_octets(from, sizeof from, transport->remote, size_t(transport->remote_length));
    return true;
}

} // namespace varlune::engine

extern "C" {

varlune_pdu *snmp_default_create_pdu(varlune_transport *transport, void *transport_data,
                                     int32_t transport_data_length) VARLUNE_NOEXCEPT {
    auto *pdu = static_cast<varlune_pdu *>(varlune_calloc(1, sizeof(varlune_pdu)));
    if (pdu == nullptr) {
        varlune_free(transport_data);
        return nullptr;
    }
    pdu->transport_data = transport_data;
    pdu->transport_data_length = transport_data_length;
    if (transport != nullptr) {
        pdu->transport_domain = transport->domain;
        pdu->transport_domain_length = size_t(transport->domain_length);
    }
    return pdu;
}

int snmpv3_verify_response(snmp_request_record *request, varlune_pdu *pdu) noexcept {
    if (request == nullptr || request->pdu == nullptr || pdu == nullptr)
        return 0;
    const varlune_pdu *sent = request->pdu;
    if (pdu->command == SNMP_MSG_REPORT)
        return 1;
    if (pdu->reqid != request->request_id || pdu->reqid != sent->reqid)
        return 0;
    if (pdu->version != sent->version || pdu->securityModel != sent->securityModel ||
        pdu->securityLevel != sent->securityLevel)
        return 0;
    if (!same_octets(pdu->contextEngineID, pdu->contextEngineIDLen, sent->contextEngineID,
                     sent->contextEngineIDLen) ||
        !same_octets(pdu->contextName, pdu->contextNameLen, sent->contextName,
                     sent->contextNameLen))
        return 0;
    if (sent->securityModel == SNMP_SEC_MODEL_USM &&
        !same_octets(pdu->securityEngineID, pdu->securityEngineIDLen, sent->securityEngineID,
                     sent->securityEngineIDLen))
        return 0;
    return same_octets(pdu->securityName, pdu->securityNameLen, sent->securityName,
                       sent->securityNameLen)
               ? 1
               : 0;
}

int snmp_sess_process_packet(snmp_sess_handle *handle, varlune_session *session,
                             snmp_session_internals *internals, varlune_transport *transport,
                             void *opaque, int32_t opaque_length, u_char *packet,
                             size_t length) VARLUNE_NOEXCEPT {
    if (handle != nullptr && closing(handle)) {
        varlune_free(opaque);
        return -1;
    }
    varlune::session::dispatch_scope scope;
    if (varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DUMP_PACKET)) {
        varlune::owned<char> peer(
            varlune_transport_describe_peer(transport, opaque, opaque_length));
        snmp_log(LOG_DEBUG, "\nReceived %d byte packet from %s\n", int(length),
                 peer != nullptr ? peer.get() : "[NIL]");
        xdump(packet, length, "");
    }
    if (internals->hook_pre != nullptr &&
        internals->hook_pre(session, transport, opaque, opaque_length) == 0) {
        VARLUNE_DEBUGMSGTL("sess_process_packet", "pre-parse fail\n");
        varlune_free(opaque);
        return -1;
    }

    // The PDU holds the transport data from here on.
    varlune::pdu_ptr pdu(internals->hook_create_pdu != nullptr
                             ? internals->hook_create_pdu(transport, opaque, opaque_length)
                             : snmp_default_create_pdu(transport, opaque, opaque_length));
    if (pdu == nullptr) {
        snmp_log(LOG_ERR, "pdu failed to be created\n");
        return -1;
    }
    if ((transport->flags & TRANSPORT_FLAG_TUNNELED) != 0)
        pdu->flags |= PDU_FLAG_TUNNELED;

    int result = internals->hook_parse != nullptr
                     ? internals->hook_parse(session, pdu.get(), packet, length)
                     : snmp_parse(handle, session, pdu.get(), packet, length);
    if (internals->hook_post != nullptr && internals->hook_post(session, pdu.get(), result) == 0) {
        VARLUNE_DEBUGMSGTL("sess_process_packet", "post-parse fail\n");
        result = SNMPERR_ASN_PARSE_ERR;
    }
    if (result != 0) {
        free_security_state(pdu.get());
        return -1;
    }

    bool handled = false;
    if ((pdu->flags & PDU_FLAG_RESPONSE) != 0) {
        free_security_state(pdu.get());
        switch (match_response(handle, pdu.get())) {
        case match_result::handled:
            handled = true;
            break;
        case match_result::failed:
            return -1;
        case match_result::none:
            break;
        }
    } else if (session->callback != nullptr) {
        // A RESPONSE that came past the matching (a parse hook that does not
        // mark responses) must not end a synchronous wait unless it answers
        // the request from the peer that request went to.
        if (!(is_synch_wait(session->callback) && pdu->command == SNMP_MSG_RESPONSE &&
              !answers_outstanding_request(handle, pdu.get()))) {
            session->callback(VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE, session, pdu->reqid, pdu.get(),
                              session->callback_magic);
            handled = true;
        }
    }
    // Whatever state the callback did not take (set to null) goes now.
    free_security_state(pdu.get());
    if (!handled) {
        snmp_increment_statistic(STAT_SNMPUNKNOWNPDUHANDLERS);
        VARLUNE_DEBUGMSGTL("sess_process_packet", "unhandled PDU\n");
    }
    return 0;
}

int snmp_sess_read2(snmp_sess_handle *handle, varlune_large_fd_set *fdset) VARLUNE_NOEXCEPT {
    varlune::session::dispatch_scope scope;
    return read_core(handle, fdset);
}

int snmp_sess_read(snmp_sess_handle *handle, fd_set *fdset) VARLUNE_NOEXCEPT {
    varlune_large_fd_set large;
    varlune_large_fd_set_init(&large, FD_SETSIZE);
    varlune_large_fd_set_from_fd_set(&large, fdset);
    const int result = snmp_sess_read2(handle, &large);
    varlune_large_fd_set_cleanup(&large);
    return result;
}

void snmp_read2(varlune_large_fd_set *fdset) VARLUNE_NOEXCEPT {
    // The scope keeps every handle of the walk allocated, the successor
    // taken before a read among them, whatever the callbacks close.
    varlune::session::dispatch_scope scope;
    for (snmp_sess_handle *handle = varlune::session::list_head(); handle != nullptr;) {
        snmp_sess_handle *next = handle->next;
        snmp_sess_read2(handle, fdset);
        handle = next;
    }
}

void snmp_read(fd_set *fdset) VARLUNE_NOEXCEPT {
    varlune_large_fd_set large;
    varlune_large_fd_set_init(&large, FD_SETSIZE);
    varlune_large_fd_set_from_fd_set(&large, fdset);
    snmp_read2(&large);
    varlune_large_fd_set_cleanup(&large);
}

} // extern "C"
