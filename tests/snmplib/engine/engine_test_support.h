// Shared helpers of the send, receive and synchronous-request tests: a clock
// moved by hand, a bare UDP peer that plays the agent, sessions that close
// themselves, and encoding and decoding of community messages.
#pragma once

#include <gtest/gtest.h>

#include "net.h"
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "engine/pdu_ptr.h"
#include "foundation/snmp_alarm_internal.h"
#include "engine/snmp_engine_internal.h"

namespace enginetest {

using Bytes = std::vector<u_char>;

// The names the requests ask for: the MIB-2 system group and ifNumber.
// `using namespace enginetest::names` brings them alone.
inline namespace names {
using Name = std::vector<oid>;
inline const Name kSystem = {1, 3, 6, 1, 2, 1, 1};
inline const Name kSysDescr = {1, 3, 6, 1, 2, 1, 1, 1, 0};
inline const Name kSysObjectID = {1, 3, 6, 1, 2, 1, 1, 2, 0};
inline const Name kSysUpTime = {1, 3, 6, 1, 2, 1, 1, 3, 0};
inline const Name kSysContact = {1, 3, 6, 1, 2, 1, 1, 4, 0};
inline const Name kSysName = {1, 3, 6, 1, 2, 1, 1, 5, 0};
inline const Name kIfNumber = {1, 3, 6, 1, 2, 1, 2, 1, 0};
} // namespace names

// The monotonic time the engine and the alarms read while a test runs.
struct FakeClock {
    static inline struct timeval now {};
    static void read(struct timeval *tv) { *tv = now; }
    static void set(int32_t sec, int32_t usec) {
        now.tv_sec = sec;
        now.tv_usec = usec;
    }
    // Moves the clock forward by microseconds.
    static void advance(int64_t usec) {
        const int64_t total = int64_t(now.tv_sec) * 1000000 + now.tv_usec + usec;
        now.tv_sec = decltype(now.tv_sec)(total / 1000000);
        now.tv_usec = decltype(now.tv_usec)(total % 1000000);
    }
    static int64_t micros() { return int64_t(now.tv_sec) * 1000000 + now.tv_usec; }
};

// Installs the fake clock for the lifetime of the object.
class ClockScope {
  public:
    ClockScope() {
        FakeClock::set(1000, 0);
        varlune_engine_set_clock(&FakeClock::read);
        varlune_alarm_set_clock(&FakeClock::read);
    }
    ~ClockScope() {
        varlune_engine_set_clock(nullptr);
        varlune_alarm_set_clock(nullptr);
    }
    ClockScope(const ClockScope &) = delete;
    ClockScope &operator=(const ClockScope &) = delete;
};

using pdutest::PduPtr;
using pdutest::VarbindPtr;

inline sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A bound socket on 127.0.0.1 that a test reads and writes by hand.
class RawSocket {
  public:
    explicit RawSocket(int type = SOCK_DGRAM) {
        fd_ = vl_net_socket(AF_INET, type, 0);
        sockaddr_in a = loopback(0);
        const int on = 1;
        vl_net_setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        socklen_t len = sizeof a;
        if (fd_ < 0 || vl_net_bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            vl_net_getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            ADD_FAILURE() << "no loopback socket";
        port_ = ntohs(a.sin_port);
        if (type == SOCK_STREAM)
            vl_net_listen(fd_, 4);
    }
    ~RawSocket() {
        if (fd_ >= 0)
            vl_net_close(fd_);
    }
    RawSocket(const RawSocket &) = delete;
    RawSocket &operator=(const RawSocket &) = delete;

    int fd() const { return fd_; }
    uint16_t port() const { return port_; }

    // Waits at most timeout_ms for a datagram; empty when none came.
    Bytes receive(int timeout_ms = 2000, sockaddr_in *from = nullptr) const {
        vl_pollfd p = vl_net_pollfd(fd_, POLLIN);
        if (vl_net_poll(&p, 1, timeout_ms) <= 0)
            return {};
        Bytes data(VARLUNE_RECEIVE_BUFFER_SIZE);
        sockaddr_in sender{};
        socklen_t len = sizeof sender;
        const ssize_t n = vl_net_recvfrom(fd_, data.data(), data.size(),
                                          reinterpret_cast<sockaddr *>(&sender), &len);
        if (n < 0)
            return {};
        data.resize(size_t(n));
        if (from != nullptr)
            *from = sender;
        return data;
    }
    bool readable(int timeout_ms = 0) const {
        vl_pollfd p = vl_net_pollfd(fd_, POLLIN);
        return vl_net_poll(&p, 1, timeout_ms) > 0;
    }
    void send_to(const sockaddr_in &to, const Bytes &data) const {
        ASSERT_EQ(vl_net_sendto(fd_, data.data(), data.size(),
                                reinterpret_cast<const sockaddr *>(&to), sizeof to),
                  ssize_t(data.size()));
    }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

struct HandleCloser {
    void operator()(snmp_sess_handle *h) const { snmp_sess_close(h); }
};
using HandlePtr = std::unique_ptr<snmp_sess_handle, HandleCloser>;

// A session record for the peer text with the usual test settings.
inline void client_record(varlune_session *record, const std::string &peer, int32_t version,
                          int32_t retries, int32_t timeout_us, const char *community = "public") {
    snmp_sess_init(record);
    record->peername = const_cast<char *>(peer.c_str());
    record->version = version;
    record->retries = retries;
    record->timeout = timeout_us;
    record->community = reinterpret_cast<u_char *>(const_cast<char *>(community));
    record->community_len = std::strlen(community);
}

// The record borrows the text: a temporary would leave it dangling.
void client_record(varlune_session *record, std::string &&peer, int32_t version, int32_t retries,
                   int32_t timeout_us, const char *community = "public") = delete;

inline std::string udp_peer(uint16_t port) {
    return "udp:127.0.0.1:" + std::to_string(port);
}
inline std::string tcp_peer(uint16_t port) {
    return "tcp:127.0.0.1:" + std::to_string(port);
}

// An unlisted single-session handle to the peer.
inline HandlePtr open_handle(const std::string &peer, int32_t version, int32_t retries,
                             int32_t timeout_us, const char *community = "public") {
    varlune_session record;
    client_record(&record, peer, version, retries, timeout_us, community);
    return HandlePtr(snmp_sess_open(&record));
}

// A listed session (snmp_open) that is closed with snmp_close.
struct ListedSession {
    varlune_session *s = nullptr;
    ListedSession() = default;
    explicit ListedSession(varlune_session *opened) : s(opened) {}
    ~ListedSession() {
        if (s != nullptr)
            snmp_close(s);
    }
    ListedSession(ListedSession &&other) noexcept : s(other.s) { other.s = nullptr; }
    ListedSession &operator=(ListedSession &&other) noexcept {
        if (this != &other) {
            if (s != nullptr)
                snmp_close(s);
            s = other.s;
            other.s = nullptr;
        }
        return *this;
    }
    ListedSession(const ListedSession &) = delete;
    ListedSession &operator=(const ListedSession &) = delete;
    varlune_session *operator->() const { return s; }
    varlune_session *get() const { return s; }
};

// A listed session that listens at the peer text (a v2c server, as an agent
// opens it), its callback handed magic.
inline ListedSession listening_session(const std::string &peer, snmp_callback callback,
                                       void *magic) {
    varlune_session record;
    client_record(&record, peer, SNMP_VERSION_2c, 0, 1000000);
    record.local_port = 1;
    record.callback = callback;
    record.callback_magic = magic;
    return ListedSession(snmp_open(&record));
}

// A TCP client connected to the loopback port, its receive buffer set when
// receive_buffer is above 0; -1 when the connection failed.
inline int connect_tcp(uint16_t port, int receive_buffer = 0) {
    const int peer = vl_net_socket(AF_INET, SOCK_STREAM, 0);
    if (peer < 0)
        return -1;
    if (receive_buffer > 0)
        vl_net_setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in to = loopback(port);
    if (vl_net_connect(peer, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        vl_net_close(peer);
        return -1;
    }
    return peer;
}

// A PDU with NULL-valued varbinds for each OID.
inline varlune_pdu *request_pdu(int command, std::initializer_list<std::vector<oid>> names,
                                int32_t version = SNMP_DEFAULT_VERSION) {
    varlune_pdu *pdu = snmp_pdu_create(command);
    pdu->version = version;
    for (const std::vector<oid> &name : names)
        snmp_add_null_var(pdu, name.data(), name.size());
    return pdu;
}

// The community message of a PDU, built as the send path builds it.
inline Bytes encode(varlune_pdu *pdu, const char *community = "public") {
    varlune_session s{};
    s.version = SNMP_DEFAULT_VERSION;
    s.community = reinterpret_cast<u_char *>(const_cast<char *>(community));
    s.community_len = std::strlen(community);
    size_t size = 4096;
    auto *buffer = static_cast<u_char *>(varlune_malloc(size));
    size_t offset = 0;
    Bytes out;
    const bool reverse =
        varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REVERSE_ENCODE) != 0;
    size_t length = size;
    if (snmp_build(&buffer, reverse ? &size : &length, &offset, &s, pdu) == 0) {
        if (reverse)
            out.assign(buffer + (size - offset), buffer + size);
        else
            out.assign(buffer, buffer + length);
    }
    varlune_free(buffer);
    return out;
}

// The PDU of a received community message, or null.
inline PduPtr decode(const Bytes &message) {
    varlune_session s{};
    s.version = SNMP_DEFAULT_VERSION;
    PduPtr pdu(static_cast<varlune_pdu *>(varlune_calloc(1, sizeof(varlune_pdu))));
    Bytes copy = message;
    if (copy.empty() || snmp_parse(nullptr, &s, pdu.get(), copy.data(), copy.size()) != 0)
        return nullptr;
    return pdu;
}

// The answer to a request message: same request id, the given values.
inline Bytes response_to(const Bytes &request_message, int32_t errstat = 0, int32_t errindex = 0,
                         const char *community = "public") {
    PduPtr request = decode(request_message);
    if (!request)
        return {};
    PduPtr reply(snmp_clone_pdu(request.get()));
    reply->command = SNMP_MSG_RESPONSE;
    reply->flags &= ~PDU_FLAG_EXPECT_RESPONSE;
    reply->errstat = errstat;
    reply->errindex = errindex;
    return encode(reply.get(), community);
}

// What a session callback saw.
struct CallbackLog {
    struct Call {
        int operation;
        varlune_session *session;
        int reqid;
        int command;
    };
    std::vector<Call> calls;
    int answer = 1; // what the callback returns

    static int record(int operation, varlune_session *session, int reqid, varlune_pdu *pdu,
                      void *magic) {
        auto *log = static_cast<CallbackLog *>(magic);
        log->calls.push_back({operation, session, reqid, pdu != nullptr ? pdu->command : -1});
        return log->answer;
    }
};

// Runs the library's select loop once over the listed sessions, waiting at
// most the given time for one to become readable.
inline void pump_listed(int timeout_ms = 1000) {
    int numfds = 0;
    int block = 0;
    struct timeval timeout {
        timeout_ms / 1000, (timeout_ms % 1000) * 1000
    };
    varlune_large_fd_set set;
    varlune_large_fd_set_init(&set, FD_SETSIZE);
    snmp_select_info2(&numfds, &set, &timeout, &block);
    struct timeval wait {
        timeout_ms / 1000, (timeout_ms % 1000) * 1000
    };
    if (varlune_large_fd_set_select(numfds, &set, nullptr, nullptr, &wait) > 0)
        snmp_read2(&set);
    varlune_large_fd_set_cleanup(&set);
}

// Reads one handle when its socket becomes readable within the time.
inline int pump_handle(snmp_sess_handle *handle, int timeout_ms = 1000) {
    varlune_transport *t = snmp_sess_transport(handle);
    if (t == nullptr || t->sock < 0)
        return -2;
    vl_pollfd p = vl_net_pollfd(t->sock, POLLIN);
    if (vl_net_poll(&p, 1, timeout_ms) <= 0)
        return -2;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(t->sock, &set);
    return snmp_sess_read(handle, &set);
}

// Hooks that stand in for the SNMPv3 framing, so that v3 matching can be
// driven without keys or engines.
namespace fakev3 {

// The stand-in wire form: message id, request id (4 octets each, high
// first), the command, then the context name.
inline Bytes fake_v3(int32_t msgid, int32_t reqid, int command, const std::string &context) {
    Bytes b;
    for (int32_t v : {msgid, reqid})
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(u_char(uint32_t(v) >> shift));
    b.push_back(u_char(command));
    b.insert(b.end(), context.begin(), context.end());
    return b;
}

inline int32_t read32(const u_char *p) {
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

// What the stand-in parser hands over besides the wire fields.
struct V3Parse {
    static inline int32_t session_error = 0;
    static inline std::string engine_id;
    static inline oid report_counter = 0; // usmStats counter a REPORT carries
    static void reset() {
        session_error = 0;
        engine_id.clear();
        report_counter = 0;
    }
};

inline int parse(varlune_session *session, varlune_pdu *pdu, u_char *packet, size_t length) {
    if (length < 9)
        return SNMPERR_BAD_PARSE;
    pdu->version = SNMP_VERSION_3;
    pdu->msgid = read32(packet);
    pdu->reqid = read32(packet + 4);
    pdu->command = packet[8];
    pdu->securityModel = SNMP_SEC_MODEL_USM;
    pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    if (pdu->command == SNMP_MSG_RESPONSE || pdu->command == SNMP_MSG_REPORT)
        pdu->flags |= PDU_FLAG_RESPONSE;
    const std::string context(reinterpret_cast<char *>(packet) + 9, length - 9);
    if (!context.empty()) {
        pdu->contextName = static_cast<char *>(varlune_memdup(context.data(), context.size()));
        pdu->contextNameLen = context.size();
    }
    if (!V3Parse::engine_id.empty()) {
        pdu->securityEngineID = static_cast<u_char *>(
            varlune_memdup(V3Parse::engine_id.data(), V3Parse::engine_id.size()));
        pdu->securityEngineIDLen = V3Parse::engine_id.size();
    }
    // A REPORT names its usmStats counter, as the classifier expects.
    if (pdu->command == SNMP_MSG_REPORT && V3Parse::report_counter != 0) {
        const oid counter[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, V3Parse::report_counter, 0};
        const uint32_t value = 1;
        snmp_pdu_add_variable(pdu, counter, 11, ASN_COUNTER, &value, sizeof value);
    }
    session->s_snmp_errno = V3Parse::session_error;
    return 0;
}

inline int build(varlune_session *, varlune_pdu *pdu, u_char *buffer, size_t *length) {
    const std::string context(pdu->contextName != nullptr ? pdu->contextName : "",
                              pdu->contextNameLen);
    const Bytes b = fake_v3(pdu->msgid, pdu->reqid, pdu->command, context);
    std::memcpy(buffer, b.data(), b.size());
    *length = b.size();
    return 0;
}

} // namespace fakev3

} // namespace enginetest
