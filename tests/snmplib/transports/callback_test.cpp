// The callback transport: sessions of one process talking through the
// library's ordinary send and read paths, with no socket but each end's
// loopback pipe; replies finding the client that asked; failed sends that
// leave the PDU as it was and queue nothing; the loopback pipe itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net.h"
#ifndef _WIN32
#include <dirent.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "engine/pdu_ptr.h"
#include "engine/session_handle.h"
#include "engine/tdomain_internal.h"
#include "engine/transport_record_internal.h"
#include "test_support.h"
#include "transports/callback_internal.h"

namespace {

using pdutest::PduPtr;
using varlune::callback::callback_queue_length;
using Name = std::vector<oid>;

// This is sysDescr.0. The trailing 0 is the instance of the scalar, so the name fits a GET as it
// stands.
const Name kSysDescr = {1, 3, 6, 1, 2, 1, 1, 1, 0};
constexpr const char *kCommunity = "public";

// The descriptors of the process that are sockets. Windows has no list of a
// process's sockets: there the checks on it are left out.
#ifdef _WIN32
constexpr bool kListsSockets = false;
std::set<int> socket_descriptors() {
    return {};
}
#else
constexpr bool kListsSockets = true;
// Walks the process's descriptor directory and keeps the numbers whose link target starts with
// "socket:". Tests take one set before and one after a step and compare them. A directory that
// cannot be opened gives an empty set.
std::set<int> socket_descriptors() {
    std::set<int> found;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return found;
    // Reading the directory needs a descriptor of its own, which shows up in the listing and is
    // gone after closedir, so it is left out.
    const int own = dirfd(dir);
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        // readlink writes no terminator. The zeroed buffer and the size less one keep the text
        // terminated, and a cut target does no harm because only its first seven characters are
        // compared.
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (fd != own && readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            std::strncmp(target, "socket:", 7) == 0)
            found.insert(fd);
    }
    closedir(dir);
    return found;
}
#endif

// With the default timeout of 0 this asks about the present moment and does not wait. A timeout
// and a poll error both give false, since the result must be exactly 1.
bool readable(int fd, int timeout_ms = 0) {
    vl_pollfd p = vl_net_pollfd(fd, POLLIN);
    return vl_net_poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
}

sockaddr_in local_address(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    vl_net_getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return a;
}

// An unconnected socket has no peer, so getpeername fails. The AF_UNSPEC family then keeps the
// result from matching any real loopback address in same_address.
sockaddr_in peer_address(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        a.sin_family = AF_UNSPEC;
    return a;
}

// Compares the fields that name an endpoint one by one, because sockaddr_in also has padding that
// a byte comparison would include.
bool same_address(const sockaddr_in &a, const sockaddr_in &b) {
    return a.sin_family == b.sin_family && a.sin_addr.s_addr == b.sin_addr.s_addr &&
           a.sin_port == b.sin_port;
}

// The type stays -1 when the option cannot be read, which matches no socket type and so fails the
// comparison in the test.
int socket_type(int fd) {
    int type = -1;
    socklen_t len = sizeof type;
    vl_net_getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len);
    return type;
}

// Goes from the public session to its entry in the library's session list and from there to the
// transport. The result is null once varlune_clear_callback_list has taken the transport away.
varlune_transport *transport_of(varlune_session *s) {
    return snmp_sess_transport(snmp_sess_pointer(s));
}

// The returned data belongs to the transport and lives no longer than it does. A test that needs
// an id after closing or clearing must copy it first.
callback_transport_data *end_of(varlune_session *s) {
    varlune_transport *t = transport_of(s);
    return t != nullptr ? static_cast<callback_transport_data *>(t->data) : nullptr;
}

// Reads the session once when its pipe becomes readable in time.
bool pump(varlune_session *s, int timeout_ms = 1000) {
    // True means that a read was made, not that a PDU came out of it: a wake-up byte without a
    // queued message also counts. A missing transport and a timeout give false.
    varlune_transport *t = transport_of(s);
    if (t == nullptr || !readable(t->sock, timeout_ms))
        return false;
    // snmp_sess_read expects a set as select would leave it, so the one descriptor known to be
    // readable is marked by hand.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(t->sock, &set);
    snmp_sess_read(snmp_sess_pointer(s), &set);
    return true;
}

// The community is stored without a terminator and its length goes beside it, so "public" takes 6
// bytes. An earlier community is not freed, so call this only on a PDU that has none yet.
void set_community(varlune_pdu *pdu, const char *community) {
    pdu->community = static_cast<u_char *>(varlune_memdup(community, std::strlen(community)));
    pdu->community_len = std::strlen(community);
}

// Builds a PDU the caller owns until a send succeeds; from then on it is the library's. Tests that
// expect the send to fail therefore put it in a PduPtr, and the others pass it straight to
// snmp_send.
varlune_pdu *request(int command, const Name &name = kSysDescr, int32_t version = SNMP_VERSION_2c) {
    varlune_pdu *pdu = snmp_pdu_create(command);
    pdu->version = version;
    set_community(pdu, kCommunity);
    snmp_add_null_var(pdu, name.data(), name.size());
    return pdu;
}

// The answer to a received request, addressed back through its transport
// data as an agent answers.
varlune_pdu *answer_to(varlune_pdu *received, const char *value) {
    // The clone brings along the request id, which lets the asker match the reply, and the
    // transport data, which tells the master end where to send it.
    varlune_pdu *reply = snmp_clone_pdu(received);
    reply->command = SNMP_MSG_RESPONSE;
    // In a GETBULK these two fields carry non-repeaters and max-repetitions, so a clone must have
    // them cleared before they can mean "no error".
    reply->errstat = 0;
    reply->errindex = 0;
    if (reply->variables != nullptr)
        snmp_set_var_typed_value(reply->variables, ASN_OCTET_STR, value, std::strlen(value));
    return reply;
}

// What a session callback has seen of the PDUs handed to it.
struct Seen {
    int command;
    int32_t reqid;
    uint32_t flags;
    int32_t range_subid;
    // A copy of the bytes, because the received PDU does not outlast the callback. It stays empty
    // when the PDU had no transport data.
    std::vector<u_char> transport_data;
    std::string value;
};

// The state behind one session's callback, reached through callback_magic. The session keeps a
// bare pointer to it, so a Peer must be declared before its Session in order to be destroyed after
// it.
struct Peer {
    std::vector<Seen> seen;
    std::vector<PduPtr> held; // requests kept to be answered later
    // When false, requests are cloned into held, and the test picks the time and order of the
    // answers.
    bool answer_now = true;
    const char *value = "in-process";

    // Static because the library takes a plain function pointer; magic brings the object back. It
    // records each received PDU, then answers or holds it if it is not itself a response.
    static int callback(int operation, varlune_session *session, int, varlune_pdu *pdu,
                        void *magic) {
        auto *peer = static_cast<Peer *>(magic);
        // Other operations, such as a timeout, are not messages and are left out of seen.
        if (operation != VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE || pdu == nullptr)
            return 1;
        // The values are matched to the fields by position, so reordering Seen means changing this
        // line as well. The last two start empty and are filled below when the PDU has something
        // for them.
        Seen s{pdu->command, pdu->reqid, pdu->flags, pdu->range_subid, {}, {}};
        if (pdu->transport_data != nullptr)
            s.transport_data.assign(static_cast<u_char *>(pdu->transport_data),
                                    static_cast<u_char *>(pdu->transport_data) +
                                        pdu->transport_data_length);
        if (pdu->variables != nullptr && pdu->variables->type == ASN_OCTET_STR)
            s.value.assign(reinterpret_cast<char *>(pdu->variables->val.string),
                           pdu->variables->val_len);
        peer->seen.push_back(s);
        // A response must not be answered, or two ends using this callback would go on replying to
        // each other.
        if (pdu->command == SNMP_MSG_RESPONSE)
            return 1;
        if (peer->answer_now)
            EXPECT_NE(snmp_send(session, answer_to(pdu, peer->value)), 0);
        else
            peer->held.emplace_back(snmp_clone_pdu(pdu));
        // Returning 1 tells the library that the PDU was handled.
        return 1;
    }
};

// Listed sessions that close themselves.
struct Session {
    varlune_session *s = nullptr;
    explicit Session(varlune_session *opened) : s(opened) {}
    ~Session() { close(); }
    // A copy would hold the same pointer and close the session a second time.
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    // Clearing the pointer makes a second call do nothing, so a test may close an end midway and
    // still leave the scope normally.
    void close() {
        if (s != nullptr)
            snmp_close(s);
        s = nullptr;
    }
    // There is no null check here, so tests assert on get() before they use the arrow.
    varlune_session *operator->() const { return s; }
    varlune_session *get() const { return s; }
};

// Gives each test a fresh master end with agent_ behind it. Tests open clients as locals, which
// are gone before TearDown runs.
class Callback : public ::testing::Test {
  protected:
    // The master is closed by hand because member destructors run only after TearDown, too late
    // for the queue check.
    void TearDown() override {
        master_.close();
        // Closing every end leaves no message behind in the shared queue.
        EXPECT_EQ(callback_queue_length(), 0u);
    }

    // A client end linked to the fixture's master, with its own peer.
    varlune_session *client(Peer *peer = nullptr) {
        // The master's local_port serves as the address to link to. The caller owns the session
        // returned and wraps it in a Session.
        varlune_session *s = varlune_callback_open(
            master_->local_port, peer != nullptr ? &Peer::callback : nullptr, nullptr, nullptr);
        // The magic can be set after opening because nothing is delivered until somebody reads the
        // session.
        if (s != nullptr && peer != nullptr)
            s->callback_magic = peer;
        return s;
    }

    // Must stay above master_: members are destroyed in reverse order, so the session goes before
    // the peer it points to.
    Peer agent_;
    Session master_{varlune_callback_open(0, &Peer::callback, nullptr, nullptr)};

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests use master_
        // without checking it again.
        ASSERT_NE(master_.get(), nullptr);
        master_->callback_magic = &agent_;
    }
};

// Two sessions of one process: a GET and its answer through the library's
// normal synchronous request, and no socket besides the two pipes.
TEST(CallbackExchange, GetIsAnsweredInProcessWithoutAnySocketButThePipes) {
    // Taken before either end is opened, so that the later difference holds exactly the
    // descriptors of the two pipes.
    const std::set<int> before = socket_descriptors();
    Peer agent;
    Session server(varlune_callback_open(0, &Peer::callback, nullptr, nullptr));
    ASSERT_NE(server.get(), nullptr);
    server->callback_magic = &agent;
    Session manager(varlune_callback_open(server->local_port, nullptr, nullptr, nullptr));
    ASSERT_NE(manager.get(), nullptr);
    const std::set<int> opened = socket_descriptors();

    // Each end has made its pipe and nothing else: two UDP sockets on
    // 127.0.0.1, connected to each other, the read end being its socket.
    std::set<int> pipes;
    for (varlune_session *s : {server.get(), manager.get()}) {
        varlune_transport *t = transport_of(s);
        const callback_transport_data *d = end_of(s);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(t->domain, nullptr);
        EXPECT_EQ(t->local, nullptr);
        EXPECT_EQ(t->remote, nullptr);
        EXPECT_EQ(t->msg_max_size, 0u);
        EXPECT_EQ(t->flags & (TRANSPORT_FLAG_STREAM | TRANSPORT_FLAG_LISTEN), 0u);
        EXPECT_EQ(t->sock, d->pipe_read);
        pipes.insert({d->pipe_read, d->pipe_write});
        for (int fd : {d->pipe_read, d->pipe_write}) {
            EXPECT_EQ(socket_type(fd), SOCK_DGRAM);
            EXPECT_EQ(ntohl(local_address(fd).sin_addr.s_addr), INADDR_LOOPBACK);
        }
        // Each end's peer must be the other end's own address. Checking both directions shows that
        // the pair is connected to itself and to no third socket.
        EXPECT_TRUE(same_address(peer_address(d->pipe_read), local_address(d->pipe_write)));
        EXPECT_TRUE(same_address(peer_address(d->pipe_write), local_address(d->pipe_read)));
    }
    std::set<int> added;
    for (int fd : opened)
        if (before.count(fd) == 0)
            added.insert(fd);
    if (kListsSockets) {
        EXPECT_EQ(added, pipes);
    }

    varlune_pdu *get = request(SNMP_MSG_GET);
    // A field that no encoding carries: it arrives only because the PDU
    // itself is handed over.
    get->range_subid = 42;
    varlune_pdu *response = nullptr;
    // The synchronous call waits on all listed sessions of the process, so the same loop that
    // waits for the answer also reads the server, runs its callback and then reads the reply. No
    // second thread is needed.
    ASSERT_EQ(snmp_synch_response(manager.get(), get, &response), STAT_SUCCESS);
    PduPtr answer(response);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->command, SNMP_MSG_RESPONSE);
    EXPECT_EQ(answer->errstat, 0);
    ASSERT_NE(answer->variables, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(answer->variables->val.string),
                          answer->variables->val_len),
              "in-process");
    if (kListsSockets) {
        EXPECT_EQ(socket_descriptors(), opened) << "the exchange opened or closed sockets";
    }

    ASSERT_EQ(agent.seen.size(), 1u);
    const Seen &seen = agent.seen[0];
    EXPECT_EQ(seen.command, SNMP_MSG_GET);
    EXPECT_EQ(seen.range_subid, 42);
    // The server's copy must not wait for an answer itself, though the manager's original does.
    EXPECT_EQ(seen.flags & (PDU_FLAG_EXPECT_RESPONSE | PDU_FLAG_RESPONSE), 0u);
    // The master end hears which client asked.
    int32_t asked_by = 0;
    // The transport data is exactly one int32_t. It is copied out with memcpy because a byte
    // vector promises nothing about its type.
    ASSERT_EQ(seen.transport_data.size(), sizeof asked_by);
    std::memcpy(&asked_by, seen.transport_data.data(), sizeof asked_by);
    EXPECT_EQ(asked_by, end_of(manager.get())->callback_id);
}

TEST_F(Callback, EndsAreSessionsWithTheDocumentedSettings) {
    Session first(client());
    Session second(client());
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    const callback_transport_data *m = end_of(master_.get());
    const callback_transport_data *a = end_of(first.get());
    const callback_transport_data *b = end_of(second.get());
    EXPECT_EQ(m->linked_to, 0);
    EXPECT_EQ(a->linked_to, m->callback_id);
    // Ids are given out one by one in the order of opening, so two clients opened in a row differ
    // by exactly 1.
    EXPECT_EQ(b->callback_id, a->callback_id + 1);
    EXPECT_GT(a->callback_id, m->callback_id);
    for (varlune_session *s : {master_.get(), first.get(), second.get()}) {
        // The port field has 16 bits and holds the low part of the id: an id of 65537 would appear
        // as port 1.
        EXPECT_EQ(s->local_port, uint16_t(end_of(s)->callback_id));
        EXPECT_EQ(s->retries, 0);
        EXPECT_EQ(s->timeout, VARLUNE_CALLBACK_TIMEOUT_USEC);
        EXPECT_EQ(s->version, SNMP_DEFAULT_VERSION);
        EXPECT_EQ(s->remote_port, 0);
    }
    EXPECT_EQ(master_->isAuthoritative, 1);
    EXPECT_EQ(first->isAuthoritative, 0);

    // An end with id 5 and read descriptor 7 is described as "callback: 5 on fd 7". The text is
    // allocated for the caller, who frees it.
    varlune_transport *t = transport_of(first.get());
    char *text = varlune_transport_describe_peer(t, nullptr, 0);
    EXPECT_EQ(std::string(text), "callback: " + std::to_string(a->callback_id) + " on fd " +
                                     std::to_string(a->pipe_read));
    varlune_free(text);
    // A zeroed transport has no data to take an id from, so the formatter must fall back to its
    // fixed text.
    varlune_transport bare{};
    bare.f_format_address = t->f_format_address;
    text = bare.f_format_address(&bare, nullptr, 0);
    EXPECT_STREQ(text, "callback: unknown");
    varlune_free(text);
    EXPECT_EQ(t->f_accept(t), -1);
}

// Each client end receives only the replies addressed to it, in the order
// the master sent them.
TEST_F(Callback, RepliesReachOnlyTheClientThatAskedInTheOrderSent) {
    agent_.answer_now = false;
    Peer peer_a;
    Peer peer_b;
    Session a(client(&peer_a));
    Session b(client(&peer_b));
    ASSERT_NE(a.get(), nullptr);
    ASSERT_NE(b.get(), nullptr);
    // snmp_send returns the request id on success and 0 on failure, so the results double as keys
    // for matching the replies below.
    const int a1 = snmp_send(a.get(), request(SNMP_MSG_GET));
    const int b1 = snmp_send(b.get(), request(SNMP_MSG_GET));
    const int a2 = snmp_send(a.get(), request(SNMP_MSG_GET));
    ASSERT_NE(a1, 0);
    ASSERT_NE(b1, 0);
    ASSERT_NE(a2, 0);
    // Each read takes one message, so three requests need three rounds. They are then held in
    // sending order: index 0 is a1, 1 is b1 and 2 is a2.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pump(master_.get()));
    ASSERT_EQ(agent_.held.size(), 3u);

    // Answered out of order: the second request of a, then b's, then a's first.
    for (size_t which : {2u, 1u, 0u}) {
        agent_.value = which == 1 ? "for b" : "for a";
        ASSERT_NE(snmp_send(master_.get(), answer_to(agent_.held[which].get(), agent_.value)), 0);
    }
    // Reads until the pipe has been quiet for 100 ms instead of a fixed number of times, so a
    // reply that went to the wrong client would show up in the counts.
    while (pump(a.get(), 100)) {
    }
    while (pump(b.get(), 100)) {
    }
    ASSERT_EQ(peer_a.seen.size(), 2u);
    // The answer to the second request was sent first and must arrive first: the order of the
    // replies decides, not that of the requests.
    EXPECT_EQ(peer_a.seen[0].reqid, a2);
    EXPECT_EQ(peer_a.seen[1].reqid, a1);
    ASSERT_EQ(peer_b.seen.size(), 1u);
    EXPECT_EQ(peer_b.seen[0].reqid, b1);
    for (const Seen &s : peer_a.seen) {
        EXPECT_EQ(s.value, "for a");
        EXPECT_NE(s.flags & PDU_FLAG_RESPONSE, 0u);
        EXPECT_TRUE(s.transport_data.empty()) << "a client end carries no return address";
    }
    EXPECT_EQ(peer_b.seen[0].value, "for b");
}

TEST_F(Callback, ReplyForAClientThatClosedFailsAndQueuesNothing) {
    agent_.answer_now = false;
    Session gone(client());
    ASSERT_NE(snmp_send(gone.get(), request(SNMP_MSG_GET)), 0);
    ASSERT_TRUE(pump(master_.get()));
    ASSERT_EQ(agent_.held.size(), 1u);
    // The held request still carries the id of this client, but after the close no end answers to
    // that id.
    gone.close();

    PduPtr reply(answer_to(agent_.held[0].get(), "late"));
    EXPECT_EQ(snmp_send(master_.get(), reply.get()), 0);
    EXPECT_EQ(master_->s_snmp_errno, SNMPERR_BAD_SENDTO);
    EXPECT_EQ(callback_queue_length(), 0u);
}

TEST_F(Callback, RequestToAMasterThatClosedFails) {
    Session orphan(client());
    // The client still holds the id it was linked to, and the send has to find that nobody has it
    // any more. The close in TearDown then does nothing.
    master_.close();
    PduPtr get(request(SNMP_MSG_GET));
    EXPECT_EQ(snmp_send(orphan.get(), get.get()), 0);
    EXPECT_EQ(orphan->s_snmp_errno, SNMPERR_BAD_SENDTO);
    EXPECT_EQ(callback_queue_length(), 0u);
}

// The queued copy is the recipient's: it does not wait for an answer and
// carries no transport data, while the sender's own PDU waits as before.
TEST_F(Callback, QueuedCloneNoLongerExpectsAResponse) {
    Session c(client());
    varlune_pdu *get = request(SNMP_MSG_GET);
    // The PDU is the library's now, but it can still be looked at below because it stays with the
    // session until it is answered or times out.
    ASSERT_NE(snmp_send(c.get(), get), 0);
    // Still listed as the outstanding request of the session.
    EXPECT_NE(get->flags & PDU_FLAG_EXPECT_RESPONSE, 0u);
    EXPECT_EQ(get->transport_data, nullptr);
    EXPECT_TRUE(readable(end_of(master_.get())->pipe_read));

    ASSERT_EQ(callback_queue_length(), 1u);
    // Takes the message by the recipient's id straight from the queue, past the pipe and the read
    // path, so that it can be examined as queued. Whoever pops a message must free it.
    callback_message *queued =
        varlune::callback::callback_queue_pop(end_of(master_.get())->callback_id);
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->return_id, end_of(c.get())->callback_id);
    EXPECT_NE(queued->pdu, get);
    EXPECT_EQ(queued->pdu->reqid, get->reqid);
    EXPECT_EQ(queued->pdu->flags & PDU_FLAG_EXPECT_RESPONSE, 0u);
    EXPECT_EQ(queued->pdu->transport_data, nullptr);
    varlune::callback::callback_message_free(queued);
}

// What the build completes before a PDU is handed over, by version.
TEST_F(Callback, BuildCompletesThePduFromTheSession) {
    Session c(client());
    // The session owns its community and frees it on closing, so the old block is released and the
    // new one comes from the library's allocator.
    varlune_free(c->community);
    c->community = static_cast<u_char *>(varlune_memdup("secret", 6));
    c->community_len = 6;
    c->securityName = varlune_strdup("alice");
    c->securityNameLen = 5;
    c->securityModel = 3;
    c->securityLevel = 2;
    const int32_t master_id = end_of(master_.get())->callback_id;

    // A trap waits for no answer, so the sent PDU must not be touched after the send. The checks
    // below use the queued copies instead.
    varlune_pdu *v2 = snmp_pdu_create(SNMP_MSG_TRAP2);
    v2->version = SNMP_VERSION_2c;
    ASSERT_NE(snmp_send(c.get(), v2), 0);
    varlune_pdu *v3 = snmp_pdu_create(SNMP_MSG_TRAP2);
    v3->version = SNMP_VERSION_3;
    // Level 0 stands for "not set" here: the queued copy must show the session's level 2.
    v3->securityLevel = 0;
    ASSERT_NE(snmp_send(c.get(), v3), 0);

    // Messages for one recipient come out in the order they were sent, the version 2c trap first
    // and then the version 3 one.
    callback_message *m = varlune::callback::callback_queue_pop(master_id);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(m->pdu->community), m->pdu->community_len),
              "secret");
    EXPECT_EQ(m->pdu->errstat, 0);
    EXPECT_EQ(m->pdu->errindex, 0);
    varlune::callback::callback_message_free(m);
    m = varlune::callback::callback_queue_pop(master_id);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->pdu->securityName, nullptr);
    EXPECT_EQ(std::string(m->pdu->securityName, m->pdu->securityNameLen), "alice");
    EXPECT_EQ(m->pdu->securityModel, 3);
    EXPECT_EQ(m->pdu->securityLevel, 2);
    varlune::callback::callback_message_free(m);
}

// A send whose build fails leaves the PDU the caller's, as it was: with its
// own transport data, nothing queued and nothing written to a pipe.
TEST_F(Callback, FailedBuildGivesTheTransportDataBackAndSendsNothing) {
    Session plain(client()); // community "" from the defaults
    Session with(client());
    varlune_free(with->community);
    with->community = static_cast<u_char *>(varlune_memdup(kCommunity, 6));
    with->community_len = 6;

    // For a GETBULK, errstat holds non-repeaters and errindex max-repetitions. The pair 0, -1 is
    // thus refused for its repetitions, and -1, 10 for its repeaters.
    struct Row {
        const char *what;
        varlune_session *session;
        int command;
        int32_t errstat;
        int32_t errindex;
        bool pdu_community;
        int error;
    };
    const Row rows[] = {
        {"negative max-repetitions", with.get(), SNMP_MSG_GETBULK, 0, -1, true,
         SNMPERR_BAD_REPETITIONS},
        {"negative non-repeaters", with.get(), SNMP_MSG_GETBULK, -1, 10, true,
         SNMPERR_BAD_REPEATERS},
        {"no community anywhere", plain.get(), SNMP_MSG_GET, 0, 0, false, SNMPERR_BAD_COMMUNITY},
    };
    const int master_pipe = end_of(master_.get())->pipe_read;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        PduPtr pdu(snmp_pdu_create(r.command));
        pdu->version = SNMP_VERSION_2c;
        pdu->errstat = r.errstat;
        pdu->errindex = r.errindex;
        if (r.pdu_community)
            set_community(pdu.get(), kCommunity);
        snmp_add_null_var(pdu.get(), kSysDescr.data(), kSysDescr.size());
        void *own = varlune_memdup("own data", 8);
        pdu->transport_data = own;
        pdu->transport_data_length = 8;

        EXPECT_EQ(snmp_send(r.session, pdu.get()), 0);
        EXPECT_EQ(r.session->s_snmp_errno, r.error);
        // Comparing the pointer, not the bytes, shows that the very same block came back. The
        // PduPtr then frees it together with the PDU.
        EXPECT_EQ(pdu->transport_data, own);
        EXPECT_EQ(pdu->transport_data_length, 8);
        EXPECT_EQ(callback_queue_length(), 0u);
        EXPECT_FALSE(readable(master_pipe));
    }
}

// A reply goes to the client whose id the first four octets of its
// transport data hold; shorter data holds no id and names nobody.
TEST_F(Callback, MasterReadsTheReturnIdOnlyWhenItIsThere) {
    Session c(client());
    const callback_transport_data *d = end_of(c.get());
    // The id takes four bytes, so 3 is the longest length that must be refused and 4 the shortest
    // that works.
    for (int32_t length : {0, 2, 3, 4}) {
        SCOPED_TRACE(length);
        PduPtr reply(snmp_pdu_create(SNMP_MSG_RESPONSE));
        reply->version = SNMP_VERSION_2c;
        set_community(reply.get(), kCommunity);
        // The block always holds a valid id: only the length says whether
        // it is there.
        reply->transport_data = varlune_memdup(&d->callback_id, sizeof d->callback_id);
        reply->transport_data_length = length;
        const int sent = snmp_send(master_.get(), reply.get());
        if (length < 4) {
            EXPECT_EQ(sent, 0);
            EXPECT_EQ(master_->s_snmp_errno, SNMPERR_BAD_SENDTO);
            EXPECT_EQ(callback_queue_length(), 0u);
            EXPECT_FALSE(readable(d->pipe_read));
        } else {
            EXPECT_NE(sent, 0);
            (void)reply.release(); // the library's after a good send
            // Exactly one message: the three refused lengths before it have left nothing in the
            // queue.
            EXPECT_EQ(callback_queue_length(), 1u);
            EXPECT_TRUE(readable(d->pipe_read));
        }
    }
}

TEST_F(Callback, WakeUpWithoutMessageMakesNoPdu) {
    Session c(client());
    varlune_transport *t = transport_of(c.get());
    void *opaque = varlune_calloc(1, 4); // the hook owns it, and frees it here
    EXPECT_EQ(varlune::callback::callback_hook_create_pdu(t, opaque, 4), nullptr);

    const callback_transport_data *d = end_of(c.get());
    // Writes the wake-up byte by hand without queueing a message, so the client's read finds its
    // pipe readable but nothing addressed to it.
    ASSERT_EQ(vl_net_sendto(d->pipe_write, " ", 1, nullptr, 0), 1);
    vltest::CaptureFd err(2);
    EXPECT_TRUE(pump(c.get()));
    // The byte must be consumed even though no message came with it, or the descriptor would stay
    // readable and wake a select loop again and again.
    EXPECT_FALSE(readable(d->pipe_read));
}

TEST_F(Callback, ClosingAnEndDropsWhatWaitsForIt) {
    Session c(client());
    ASSERT_NE(snmp_send(c.get(), request(SNMP_MSG_GET)), 0);
    ASSERT_EQ(callback_queue_length(), 1u);
    // The waiting message is addressed to the master, so it is the master's close that must drop
    // it, while the client that sent it is still open.
    master_.close();
    EXPECT_EQ(callback_queue_length(), 0u);
}

TEST(CallbackList, ClearClosesEveryEndAndLeavesTheSessionsWithout) {
    const std::set<int> before = socket_descriptors();
    Session master(varlune_callback_open(0, nullptr, nullptr, nullptr));
    ASSERT_NE(master.get(), nullptr);
    Session c(varlune_callback_open(master->local_port, nullptr, nullptr, nullptr));
    ASSERT_NE(c.get(), nullptr);
    // Copied now, because the data behind end_of goes away with the transport.
    const int32_t id = end_of(c.get())->callback_id;
    ASSERT_NE(snmp_send(c.get(), request(SNMP_MSG_GET)), 0);

    // Takes the transports away but leaves the sessions listed, so both Session objects still
    // close theirs at the end of the test.
    varlune_clear_callback_list();
    if (kListsSockets) {
        EXPECT_EQ(socket_descriptors(), before);
    }
    EXPECT_EQ(varlune::callback::callback_find_transport(id), nullptr);
    EXPECT_EQ(callback_queue_length(), 0u);
    EXPECT_EQ(transport_of(c.get()), nullptr);
    PduPtr get(request(SNMP_MSG_GET));
    EXPECT_EQ(snmp_send(c.get(), get.get()), 0);
}

TEST(LoopbackPipe, IsAConnectedPairOfUdpSocketsOnLoopback) {
    const std::set<int> before = socket_descriptors();
    int ends[2] = {-1, -1};
    ASSERT_EQ(create_winpipe_transport(ends), 0);
    for (int fd : ends) {
        EXPECT_EQ(socket_type(fd), SOCK_DGRAM);
        EXPECT_EQ(ntohl(local_address(fd).sin_addr.s_addr), INADDR_LOOPBACK);
        EXPECT_FALSE(readable(fd)) << "the handshake left a datagram behind";
    }
    EXPECT_TRUE(same_address(peer_address(ends[0]), local_address(ends[1])));
    EXPECT_TRUE(same_address(peer_address(ends[1]), local_address(ends[0])));

    // No address is given because the socket is connected; the byte goes to the other end.
    ASSERT_EQ(vl_net_sendto(ends[1], " ", 1, nullptr, 0), 1);
    EXPECT_TRUE(readable(ends[0], 1000));
    char c = 0;
    EXPECT_EQ(vl_net_recv(ends[0], &c, 1), 1);
    EXPECT_EQ(c, ' ');
    vl_net_close(ends[0]);
    vl_net_close(ends[1]);
    if (kListsSockets) {
        EXPECT_EQ(socket_descriptors(), before);
    }
    EXPECT_EQ(create_winpipe_transport(nullptr), -1);
}

} // namespace
