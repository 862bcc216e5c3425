// The callback transport: sessions inside one process (the agent and its
// own internal queries, the AgentX subagent's replay into the agent) hand
// each other PDUs without encoding them. A request sent on a client end is
// cloned and queued for the master end it is linked to; the master's reply
// is cloned and queued for the client that asked. Each end owns a loopback
// pipe whose read end is its socket, and every queued PDU is announced by
// one octet in the recipient's pipe, so that the caller's ordinary select
// loop wakes the session that has to read it.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <new>
#include <thread>

#include <varlune/callback_transport.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/pdu.h>
#include <varlune/secmod.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

#include "engine/transport_spi.h"
#include "net.h"
#include "transports/ipv4_internal.h"
#include "transports/callback_internal.h"

namespace varlune::callback {

namespace {

// A master end answers for the engine it fronts.
constexpr u_char kAuthoritative = 1;
// The wake-up datagram, and what the receive hands on as the packet.
constexpr char kWakeUp = ' ';
constexpr size_t kPacketLength = 1;
// The loopback pipe's handshake: each end tells the other its port.
constexpr size_t kPortLength = 2;
constexpr size_t kHandshakeBuffer = 4;
constexpr int kHandshakeWaitMs = 200;

int32_t last_callback_id = 0;

// Every callback transport made and not yet closed, newest first.
std::list<varlune_transport *> transports;

struct queue_entry {
    int32_t recipient_id;
    callback_message *message;
};
// One queue for all ends, in the order the messages were sent.
std::list<queue_entry> queue;

callback_transport_data *data_of(const varlune_transport *t) {
    return t != nullptr ? static_cast<callback_transport_data *>(t->data) : nullptr;
}

void dump_pdu(const char *token, varlune_pdu *pdu) {
    VARLUNE_DEBUGIF(token) {
        debugmsg(token, "PDU: command = %d, errstat = %ld, errindex = %ld\n", int(pdu->command),
                 long(pdu->errstat), long(pdu->errindex));
        int number = 1;
        for (varlune_varbind *var = pdu->variables; var != nullptr; var = var->next, ++number) {
            debugmsg(token, "  var %d:", number);
            debugmsg_var(token, var);
            debugmsg(token, "\n");
        }
    }
}

// Messages for an end that has closed would wait for ever: ids are never
// reused, so nobody could take them.
void drop_messages_for(int32_t id) {
    for (auto it = queue.begin(); it != queue.end();) {
        if (it->recipient_id == id) {
            callback_message_free(it->message);
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
}

int callback_recv(varlune_transport *t, void *buf, size_t size, void **opaque,
                  int32_t *opaque_length) {
    if (opaque != nullptr)
        *opaque = nullptr;
    if (opaque_length != nullptr)
        *opaque_length = 0;
    const callback_transport_data *d = data_of(t);
    if (d == nullptr)
        return -1;
    char octet = 0;
    ssize_t rc;
    do {
        rc = vl_net_recv(d->pipe_read, &octet, sizeof octet);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return -1;
    if (rc == 1 && size > 0)
        static_cast<u_char *>(buf)[0] = 0;
    // A master end learns from the message which client to answer; the
    // PDU creation hook fills this in.
    if (d->linked_to == 0 && opaque != nullptr && opaque_length != nullptr) {
        *opaque = varlune_calloc(1, kReturnIdLength);
        if (*opaque != nullptr)
            *opaque_length = kReturnIdLength;
    }
    return int(rc);
}

// Hands a clone of the PDU to its recipient: 0, or -1 when there is none.
int deliver(const callback_transport_data *d, varlune_pdu *pdu) {
    auto *message = new (std::nothrow) callback_message{0, nullptr};
    if (message == nullptr)
        return -1;
    message->pdu = snmp_clone_pdu(pdu);
    if (message->pdu == nullptr) {
        delete message;
        return -1;
    }
    varlune_free(message->pdu->transport_data);
    message->pdu->transport_data = nullptr;
    message->pdu->transport_data_length = 0;
    message->pdu->flags &= ~PDU_FLAG_EXPECT_RESPONSE;

    int32_t recipient = 0;
    if (d->linked_to != 0) {
        recipient = d->linked_to;
        message->return_id = d->callback_id;
    } else {
        // A reply names its client in the transport data of the request it
        // answers; anything shorter than an id names nobody.
        if (pdu->transport_data == nullptr || pdu->transport_data_length < kReturnIdLength) {
            callback_message_free(message);
            return -1;
        }
        std::memcpy(&recipient, pdu->transport_data, sizeof recipient);
        varlune_free(pdu->transport_data);
        pdu->transport_data = nullptr;
        pdu->transport_data_length = 0;
    }

    const callback_transport_data *to = data_of(callback_find_transport(recipient));
    if (to == nullptr) {
        callback_message_free(message);
        return -1;
    }
    ssize_t written;
    do {
        written = vl_net_sendto(to->pipe_write, &kWakeUp, sizeof kWakeUp, nullptr, 0);
    } while (written < 0 && errno == EINTR);
    if (written != 1 || !callback_queue_push(recipient, message)) {
        callback_message_free(message);
        return -1;
    }
    if (d->linked_to != 0) {
        varlune_free(pdu->transport_data);
        pdu->transport_data = nullptr;
        pdu->transport_data_length = 0;
    }
    dump_pdu("dump_send_callback_transport", message->pdu);
    return 0;
}

int callback_send(varlune_transport *t, const void *, size_t, void **opaque, int32_t *) {
    VARLUNE_DEBUGMSGTL("transport_callback", "hook_send enter\n");
    const callback_transport_data *d = data_of(t);
    if (d == nullptr || opaque == nullptr || *opaque == nullptr) {
        VARLUNE_DEBUGMSGTL("transport_callback", "hook_send exit\n");
        return -1;
    }
    auto *wrapper = static_cast<callback_build_wrapper *>(*opaque);
    varlune_pdu *pdu = wrapper->pdu;
    *opaque = wrapper->saved_transport_data;
    varlune_free(wrapper);
    const int rc = deliver(d, pdu);
    VARLUNE_DEBUGMSGTL("transport_callback", "hook_send exit\n");
    return rc;
}

int callback_close(varlune_transport *t) {
    callback_transport_data *d = data_of(t);
    if (d == nullptr)
        return -1;
    const int read_closed = d->pipe_read >= 0 ? vl_net_close(d->pipe_read) : -1;
    const int write_closed = d->pipe_write >= 0 ? vl_net_close(d->pipe_write) : -1;
    const int unlisted = transport_list_remove(t);
    d->pipe_read = -1;
    d->pipe_write = -1;
    t->sock = -1;
    drop_messages_for(d->callback_id);
    return read_closed | write_closed | unlisted;
}

int callback_accept(varlune_transport *) {
    return -1;
}

char *callback_format_address(varlune_transport *t, const void *, int32_t) {
    const callback_transport_data *d = data_of(t);
    if (d == nullptr)
        return varlune_strdup("callback: unknown");
    char text[64];
    std::snprintf(text, sizeof text, "callback: %d on fd %d", int(d->callback_id), d->pipe_read);
    return varlune_strdup(text);
}

void close_both(int fds[2]) {
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0)
            vl_net_close(fds[i]);
        fds[i] = -1;
    }
}

bool both_readable(const int fds[2]) {
    vl_pollfd p[2]{};
    for (int i = 0; i < 2; ++i) {
        p[i].fd = fds[i];
        p[i].events = POLLIN;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandshakeWaitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return false;
        p[0].revents = p[1].revents = 0;
        const int ready = vl_net_poll(p, 2, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 2 && (p[0].revents & POLLIN) != 0 && (p[1].revents & POLLIN) != 0)
            return true;
        if (ready <= 0)
            return false;
        if ((p[0].revents & ~POLLIN) != 0 || (p[1].revents & ~POLLIN) != 0)
            return false;
        // One end only so far: wait on for the other.
    }
}

// The handshake datagram must come from the peer and carry its port.
bool peer_said_hello(int sock, const sockaddr_in &peer) {
    u_char buffer[kHandshakeBuffer];
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t n = vl_net_recvfrom(sock, buffer, sizeof buffer,
                                      reinterpret_cast<sockaddr *>(&from), &from_length);
    return n == ssize_t(kPortLength) && from_length == sizeof(sockaddr_in) &&
           from.sin_family == peer.sin_family && from.sin_addr.s_addr == peer.sin_addr.s_addr &&
           from.sin_port == peer.sin_port && std::memcmp(buffer, &peer.sin_port, kPortLength) == 0;
}

} // namespace

void callback_message_free(callback_message *message) {
    if (message == nullptr)
        return;
    snmp_free_pdu(message->pdu);
    delete message;
}

bool callback_queue_push(int32_t recipient_id, callback_message *message) {
    try {
        queue.push_back({recipient_id, message});
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

callback_message *callback_queue_pop(int32_t recipient_id) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->recipient_id == recipient_id) {
            callback_message *message = it->message;
            queue.erase(it);
            return message;
        }
    }
    return nullptr;
}

size_t callback_queue_length() {
    return queue.size();
}

int transport_list_add(varlune_transport *t) {
    try {
        transports.push_front(t);
        return 0;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

int transport_list_remove(varlune_transport *t) {
    for (auto it = transports.begin(); it != transports.end(); ++it) {
        if (*it == t) {
            transports.erase(it);
            return 0;
        }
    }
    return 1;
}

varlune_transport *callback_find_transport(int32_t id) {
    for (varlune_transport *t : transports) {
        const callback_transport_data *d = data_of(t);
        if (d != nullptr && d->callback_id == id)
            return t;
    }
    return nullptr;
}

varlune_transport *callback_transport_create(int32_t attach_id) {
    auto *t = static_cast<varlune_transport *>(varlune_calloc(1, sizeof(varlune_transport)));
    auto *d =
        static_cast<callback_transport_data *>(varlune_calloc(1, sizeof(callback_transport_data)));
    if (t == nullptr || d == nullptr) {
        varlune_free(t);
        varlune_free(d);
        return nullptr;
    }
    d->linked_to = attach_id;
    d->callback_id = ++last_callback_id;

    int ends[2] = {-1, -1};
    if (create_winpipe_transport(ends) != 0) {
        varlune_free(d);
        varlune_free(t);
        return nullptr;
    }
    d->pipe_read = ends[0];
    d->pipe_write = ends[1];

    t->domain = nullptr;
    t->domain_length = 0;
    t->sock = d->pipe_read;
    t->flags = 0;
    t->data = d;
    t->data_length = 0;
    t->msg_max_size = 0;
    t->f_receive = &callback_recv;
    t->f_send = &callback_send;
    t->f_close = &callback_close;
    t->f_accept = &callback_accept;
    t->f_format_address = &callback_format_address;

    if (transport_list_add(t) != 0) {
        close_both(ends);
        varlune_transport_free(t);
        return nullptr;
    }
    if (attach_id != 0)
        VARLUNE_DEBUGMSGTL("transport_callback", "initialized %d linked to %d\n",
                           int(d->callback_id), int(attach_id));
    else
        VARLUNE_DEBUGMSGTL("transport_callback", "initialized master listening on %d\n",
                           int(d->callback_id));
    return t;
}

int callback_hook_parse(varlune_session *, varlune_pdu *pdu, u_char *, size_t) {
    if (pdu->command == SNMP_MSG_RESPONSE || pdu->command == SNMP_MSG_REPORT)
        pdu->flags |= PDU_FLAG_RESPONSE;
    else
        pdu->flags &= ~PDU_FLAG_RESPONSE;
    return 0;
}

namespace {

// What the message builder would have checked and completed: 0, or the
// session error that fails the build.
int complete_pdu(varlune_session *session, varlune_pdu *pdu) {
    switch (pdu->command) {
    case SNMP_MSG_GETBULK:
        if (pdu->errindex < 0)
            return SNMPERR_BAD_REPETITIONS;
        if (pdu->errstat < 0)
            return SNMPERR_BAD_REPEATERS;
        break;
    case SNMP_MSG_RESPONSE:
    case SNMP_MSG_TRAP:
    case SNMP_MSG_TRAP2:
        pdu->flags &= ~PDU_FLAG_EXPECT_RESPONSE;
        [[fallthrough]];
    default:
        if (pdu->errstat == -1)
            pdu->errstat = 0;
        if (pdu->errindex == -1)
            pdu->errindex = 0;
        break;
    }

    switch (pdu->version) {
    case SNMP_VERSION_1:
    case SNMP_VERSION_2c:
        if (pdu->community == nullptr || pdu->community_len == 0) {
            if (session->community == nullptr || session->community_len == 0)
                return SNMPERR_BAD_COMMUNITY;
            auto *copy =
                static_cast<u_char *>(varlune_memdup(session->community, session->community_len));
            if (copy == nullptr)
                return SNMPERR_MALLOC;
            varlune_free(pdu->community);
            pdu->community = copy;
            pdu->community_len = session->community_len;
        }
        // What the community message decoder gives a received PDU: the
        // access control finds the community's group by this model.
        pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
        pdu->securityModel =
            pdu->version == SNMP_VERSION_1 ? SNMP_SEC_MODEL_SNMPv1 : SNMP_SEC_MODEL_SNMPv2c;
        break;
    case SNMP_VERSION_3:
        if (pdu->securityName == nullptr && session->securityName != nullptr) {
            char *copy = static_cast<char *>(varlune_malloc(session->securityNameLen + 1));
            if (copy == nullptr)
                return SNMPERR_MALLOC;
            std::memcpy(copy, session->securityName, session->securityNameLen);
            copy[session->securityNameLen] = '\0';
            pdu->securityName = copy;
            pdu->securityNameLen = session->securityNameLen;
        }
        if (pdu->securityModel == SNMP_DEFAULT_SECMODEL)
            pdu->securityModel = session->securityModel;
        if (pdu->securityLevel == 0)
            pdu->securityLevel = session->securityLevel;
        break;
    default:
        break;
    }
    return SNMPERR_SUCCESS;
}

} // namespace

int callback_hook_build(varlune_session *session, varlune_pdu *pdu, u_char *packet,
                        size_t *length) {
    auto *wrapper =
        static_cast<callback_build_wrapper *>(varlune_malloc(sizeof(callback_build_wrapper)));
    if (wrapper == nullptr) {
        session->s_snmp_errno = SNMPERR_MALLOC;
        return -1;
    }
    wrapper->saved_transport_data = pdu->transport_data;
    wrapper->pdu = pdu;
    pdu->transport_data = wrapper;

    int error = complete_pdu(session, pdu);
    if (error == SNMPERR_SUCCESS && *length < kPacketLength)
        error = SNMPERR_TOO_LONG;
    if (error != SNMPERR_SUCCESS) {
        // A PDU whose send failed is still the caller's: it must come back
        // with its own transport data, and the wrapper that no send will
        // take off must not stay behind.
        pdu->transport_data = wrapper->saved_transport_data;
        varlune_free(wrapper);
        session->s_snmp_errno = error;
        return -1;
    }
    // Nothing is encoded: the send operation queues the PDU itself.
    packet[0] = 0;
    *length = kPacketLength;
    return 1;
}

size_t callback_hook_check_packet(u_char *, size_t) {
    return kPacketLength;
}

varlune_pdu *callback_hook_create_pdu(varlune_transport *t, void *opaque, int32_t opaque_length) {
    const callback_transport_data *d = data_of(t);
    callback_message *message = d != nullptr ? callback_queue_pop(d->callback_id) : nullptr;
    if (message == nullptr) {
        varlune_free(opaque);
        return nullptr;
    }
    varlune_pdu *pdu = message->pdu;
    const int32_t return_id = message->return_id;
    delete message;
    dump_pdu("dump_recv_callback_transport", pdu);
    pdu->transport_data = opaque;
    pdu->transport_data_length = opaque != nullptr ? opaque_length : 0;
    // The reply to a request carries the asking client's id back.
    if (d->linked_to == 0 && opaque != nullptr && opaque_length >= kReturnIdLength)
        std::memcpy(opaque, &return_id, sizeof return_id);
    return pdu;
}

} // namespace varlune::callback

extern "C" {

varlune_session *varlune_callback_open(int attach_id, snmp_callback return_callback,
                                       snmp_pre_parse_hook fpre_parse,
                                       snmp_post_parse_hook fpost_parse) noexcept {
    using namespace varlune::callback;
    varlune_transport *t = callback_transport_create(int32_t(attach_id));
    if (t == nullptr)
        return nullptr;
    const int32_t id = static_cast<callback_transport_data *>(t->data)->callback_id;

    varlune_session record;
    snmp_sess_init(&record);
    record.callback = return_callback;
    record.retries = 0;
    record.timeout = VARLUNE_CALLBACK_TIMEOUT_USEC;
    record.version = SNMP_DEFAULT_VERSION;
    record.remote_port = 0;
    if (attach_id == 0)
        record.isAuthoritative = kAuthoritative;
    // The session owns the transport from here on, failures included.
    varlune_session *session = snmp_add_full(
        &record, t, fpre_parse, &callback_hook_parse, fpost_parse, &callback_hook_build, nullptr,
        &callback_hook_check_packet, &callback_hook_create_pdu);
    if (session == nullptr)
        return nullptr;
    session->local_port = uint16_t(uint32_t(id) & 0xffffu);
    return session;
}

void varlune_clear_callback_list(void) noexcept {
    using namespace varlune::callback;
    VARLUNE_DEBUGMSGTL("callback_clear", "called varlune_callback_clear_list()\n");
    while (!transports.empty()) {
        varlune_transport *t = transports.front();
        transports.pop_front();
        // A session still open over the transport must not keep a pointer
        // to it once it is freed.
        varlune::sessions_forget_transport(t);
        if (t->f_close != nullptr)
            t->f_close(t);
        varlune_transport_free(t);
    }
}

int create_winpipe_transport(int pipe_ends[2]) noexcept {
    using namespace varlune::callback;
    if (pipe_ends == nullptr)
        return -1;
    int fds[2] = {-1, -1};
    sockaddr_in address[2]{};
    for (int &fd : fds) {
        fd = varlune::ipv4::make_socket(SOCK_DGRAM, 0);
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 ||
            vl_net_bind(fd, reinterpret_cast<sockaddr *>(&loopback), sizeof loopback) != 0) {
            close_both(fds);
            return -1;
        }
    }
    // Each socket is connected to the other, so that the read end hears
    // nobody but its write end.
    for (int i = 0; i < 2; ++i) {
        socklen_t length = sizeof address[i];
        if (vl_net_getsockname(fds[i], reinterpret_cast<sockaddr *>(&address[i]), &length) != 0 ||
            length != sizeof(sockaddr_in) ||
            vl_net_connect(fds[1 - i], reinterpret_cast<sockaddr *>(&address[i]), length) != 0) {
            close_both(fds);
            return -1;
        }
    }
    // A round of datagrams proves the pair before it is used.
    for (int i = 0; i < 2; ++i) {
        if (vl_net_sendto(fds[i], &address[i].sin_port, kPortLength, nullptr, 0) !=
            ssize_t(kPortLength)) {
            close_both(fds);
            return -1;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!both_readable(fds) || !peer_said_hello(fds[0], address[1]) ||
        !peer_said_hello(fds[1], address[0])) {
        close_both(fds);
        return -1;
    }
    pipe_ends[0] = fds[0];
    pipe_ends[1] = fds[1];
    return 0;
}

} // extern "C"
