// Synchronous requests and the internal queries, against an agent of our
// own: a listed server session whose callback answers from a small table
// (read by the same wait loop), or a bare socket answered from a thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net.h"

#include <chrono>
#include <map>
#include <thread>

#include "engine/engine_test_support.h"
#include "test_support.h"
#include "engine/transport_test_support.h"

namespace {

using namespace enginetest;
using ::testing::HasSubstr;
using vltest_transport::free_port;

constexpr int kNoSuchName = 2;
constexpr int kNotWritable = 17;
constexpr int32_t kGenErr = 5;

// The agent's table and what it has seen.
struct TableAgent {
    std::map<Name, int32_t> values;
    std::vector<std::vector<Name>> requests; // names of each request, in order
    std::vector<int> commands;
    bool fail_missing = true;    // GET of an unknown name: noSuchName at its position
    bool refuse_set = false;     // SET: notWritable on the first varbind
    bool repeat_getnext = false; // GETNEXT answers with the name asked for
    bool extra_varbind = false;  // every answer carries one varbind more
    bool silent = false;         // no answers at all

    static int answer(int operation, varlune_session *session, int, varlune_pdu *pdu, void *magic) {
        auto *agent = static_cast<TableAgent *>(magic);
        if (operation != VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE || pdu == nullptr)
            return 1;
        std::vector<Name> names;
        for (varlune_varbind *v = pdu->variables; v != nullptr; v = v->next)
            names.emplace_back(v->name, v->name + v->name_length);
        agent->requests.push_back(names);
        agent->commands.push_back(pdu->command);
        if (agent->silent)
            return 1;

        varlune_pdu *reply = snmp_pdu_create(SNMP_MSG_RESPONSE);
        reply->version = pdu->version;
        reply->reqid = pdu->reqid;
        reply->errstat = 0;
        reply->errindex = 0;
        snmp_clone_mem(&reply->transport_data, pdu->transport_data,
                       uint32_t(pdu->transport_data_length));
        reply->transport_data_length = pdu->transport_data_length;
        snmp_clone_mem(reinterpret_cast<void **>(&reply->community), pdu->community,
                       uint32_t(pdu->community_len));
        reply->community_len = pdu->community_len;
        int32_t position = 0;
        for (const Name &name : names) {
            ++position;
            Name out = name;
            u_char type = ASN_INTEGER;
            int32_t value = 0;
            if (pdu->command == SNMP_MSG_GETNEXT) {
                auto next = agent->values.upper_bound(name);
                if (agent->repeat_getnext) {
                    value = 7;
                } else if (next == agent->values.end()) {
                    type = 0x82; // endOfMibView
                } else {
                    out = next->first;
                    value = next->second;
                }
            } else if (pdu->command == SNMP_MSG_SET) {
                if (agent->refuse_set && reply->errstat == 0) {
                    reply->errstat = kNotWritable;
                    reply->errindex = position;
                }
                value = 1;
            } else {
                auto found = agent->values.find(name);
                if (found != agent->values.end()) {
                    value = found->second;
                } else if (agent->fail_missing && reply->errstat == 0) {
                    reply->errstat = kNoSuchName;
                    reply->errindex = position;
                }
            }
            if (type == 0x82)
                snmp_pdu_add_variable(reply, out.data(), out.size(), type, nullptr, 0);
            else
                snmp_pdu_add_variable(reply, out.data(), out.size(), type, &value, sizeof value);
        }
        if (agent->extra_varbind) {
            const int32_t value = 99;
            snmp_pdu_add_variable(reply, kIfNumber.data(), kIfNumber.size(), ASN_INTEGER, &value,
                                  sizeof value);
        }
        if (snmp_send(session, reply) == 0)
            snmp_free_pdu(reply);
        return 1;
    }
};

class Synch : public ::testing::Test {
  protected:
    TableAgent agent;
    ListedSession server;
    ListedSession client;
    std::string address;

    void SetUp() override {
        agent.values = {{kSysDescr, 11}, {kSysUpTime, 33}, {kSysName, 55}, {kIfNumber, 2}};
        address = udp_peer(free_port(SOCK_DGRAM));
        server = listening_session(address, &TableAgent::answer, &agent);
        ASSERT_NE(server.get(), nullptr);
        client = open_client(2, 2000000);
        ASSERT_NE(client.get(), nullptr);
    }
    ListedSession open_client(int32_t retries, int32_t timeout) {
        varlune_session record;
        client_record(&record, address, SNMP_VERSION_2c, retries, timeout);
        return ListedSession(snmp_open(&record));
    }
};

// The value of an INTEGER varbind, or -1.
int32_t integer(const varlune_varbind *v) {
    return v != nullptr && v->type == ASN_INTEGER && v->val.integer != nullptr ? *v->val.integer
                                                                               : -1;
}

Name name_of(const varlune_varbind *v) {
    return Name(v->name, v->name + v->name_length);
}

VarbindPtr list_of(std::initializer_list<Name> names) {
    varlune_varbind *list = nullptr;
    for (const Name &n : names)
        snmp_varlist_add_variable(&list, n.data(), n.size(), ASN_NULL, nullptr, 0);
    return VarbindPtr(list);
}

TEST_F(Synch, ResponseIsCopiedOutAndTheCallbackRestored) {
    auto *own = +[](int, varlune_session *, int, varlune_pdu *, void *) { return 1; };
    int magic = 0;
    client->callback = own;
    client->callback_magic = &magic;
    varlune_pdu *response = nullptr;
    const int status =
        snmp_synch_response(client.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}), &response);
    PduPtr owned(response);
    ASSERT_EQ(status, STAT_SUCCESS);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->command, SNMP_MSG_RESPONSE);
    EXPECT_EQ(integer(response->variables), 11);
    EXPECT_EQ(client->s_snmp_errno, SNMPERR_SUCCESS);
    EXPECT_EQ(client->callback, own);
    EXPECT_EQ(client->callback_magic, &magic);
}

TEST_F(Synch, FailedSendFreesThePduAndReportsError) {
    varlune_pdu *response = reinterpret_cast<varlune_pdu *>(&agent); // must be cleared
    // A v2c session refuses a v1 PDU; the sanitizer sees to the free.
    const int status = snmp_synch_response(
        client.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}, SNMP_VERSION_1), &response);
    EXPECT_EQ(status, STAT_ERROR);
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(client->s_snmp_errno, SNMPERR_BAD_VERSION);
    EXPECT_TRUE(agent.requests.empty());
}

TEST_F(Synch, NoAnswerTimesOut) {
    agent.silent = true;
    ListedSession quick = open_client(1, 2000);
    varlune_pdu *response = nullptr;
    const int status =
        snmp_synch_response(quick.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}), &response);
    EXPECT_EQ(status, STAT_TIMEOUT);
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(quick->s_snmp_errno, SNMPERR_TIMEOUT);
    EXPECT_EQ(agent.requests.size(), 2u); // first send and one retry
}

TEST_F(Synch, ResponseHookRunsAfterEveryPass) {
    static int passes = 0;
    passes = 0;
    client->flags |= SNMP_FLAGS_RESP_CALLBACK;
    client->myvoid = reinterpret_cast<void *>(+[] { ++passes; });
    varlune_pdu *response = nullptr;
    EXPECT_EQ(snmp_synch_response(client.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}), &response),
              STAT_SUCCESS);
    snmp_free_pdu(response);
    EXPECT_GE(passes, 2); // the server's read, then the client's
}

// A callback that ends the wait without an answer to keep (here by handing
// the synchronous callback an operation without a PDU) makes the request
// fail: a success always comes with its response.
TEST_F(Synch, WaitEndedWithoutAnAnswerIsAFailure) {
    for (int operation : {VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE, VARLUNE_CALLBACK_OP_CONNECT}) {
        SCOPED_TRACE(operation);
        static int handed;
        handed = operation;
        auto *ends =
            +[](int op, varlune_session *session, int reqid, varlune_pdu *pdu, void *magic) {
                if (op == VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE && pdu != nullptr)
                    return snmp_synch_input(handed, session, reqid, nullptr, magic);
                return snmp_synch_input(op, session, reqid, pdu, magic);
            };
        varlune_pdu *response = reinterpret_cast<varlune_pdu *>(&agent); // must be cleared
        EXPECT_EQ(snmp_synch_response_cb(client.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}),
                                         &response, ends),
                  STAT_ERROR);
        EXPECT_EQ(response, nullptr);
    }
}

// A response callback that waits for a request of its own: the wait runs
// the time-outs of every listed session while the answered request has not
// yet been let go, and must not time it out (or resend it) after its answer.
// The agent leaves the inner request unanswered, so that its wait ends with
// a time-out pass; each pass moves the clock on by a second.
TEST_F(Synch, AnsweredRequestCompletesOnceWhenItsCallbackWaits) {
    ClockScope clock;
    struct Seen {
        TableAgent *agent;
        std::vector<int> operations;
        int nested = -1;
    } seen{&agent, {}, -1};
    auto *callback = +[](int operation, varlune_session *session, int, varlune_pdu *, void *m) {
        auto *s = static_cast<Seen *>(m);
        s->operations.push_back(operation);
        if (operation == VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE && s->nested == -1) {
            s->agent->silent = true;
            FakeClock::advance(1000000); // past the answered request's expiry
            varlune_pdu *response = nullptr;
            s->nested =
                snmp_synch_response(session, request_pdu(SNMP_MSG_GET, {kSysName}), &response);
            snmp_free_pdu(response);
        }
        return 1;
    };
    ListedSession once = open_client(0, 100000);
    once->flags |= SNMP_FLAGS_RESP_CALLBACK;
    once->myvoid = reinterpret_cast<void *>(+[] { FakeClock::advance(1000000); });
    ASSERT_NE(snmp_async_send(once.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}), callback, &seen),
              0);
    for (int pass = 0; pass < 20 && seen.operations.empty(); ++pass)
        pump_listed(200);
    EXPECT_EQ(seen.nested, STAT_TIMEOUT);
    EXPECT_EQ(seen.operations, std::vector<int>{VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE});
    // Nothing of it is left to time out later either.
    FakeClock::advance(10 * 1000000);
    snmp_timeout();
    EXPECT_EQ(seen.operations.size(), 1u);
    EXPECT_EQ(agent.requests.size(), 2u);
}

// ---- The single-session wait, against a bare socket answered by a thread ----

class SessSynch : public ::testing::Test {
  protected:
    RawSocket peer;
    HandlePtr handle;

    void SetUp() override {
        handle = open_handle(udp_peer(peer.port()), SNMP_VERSION_2c, 0, 2000000);
        ASSERT_NE(handle, nullptr);
    }
    // Answers the next request with each of the replies made from it.
    std::thread respond(std::vector<Bytes (*)(const Bytes &)> replies) {
        return std::thread([this, replies] {
            sockaddr_in from{};
            const Bytes request = peer.receive(5000, &from);
            if (request.empty())
                return;
            for (auto *make : replies)
                peer.send_to(from, make(request));
        });
    }
};

Bytes right_answer(const Bytes &request) {
    return response_to(request, 0, 0);
}

Bytes other_request_id(const Bytes &request) {
    PduPtr pdu = decode(request);
    pdu->command = SNMP_MSG_RESPONSE;
    pdu->reqid += 1;
    return encode(pdu.get());
}

Bytes trap_with_same_id(const Bytes &request) {
    PduPtr pdu = decode(request);
    pdu->command = SNMP_MSG_TRAP2;
    return encode(pdu.get());
}

TEST_F(SessSynch, AnswerForAnotherRequestIsNotTaken) {
    std::thread t = respond({&other_request_id, &right_answer});
    varlune_pdu *response = nullptr;
    varlune_pdu *request = request_pdu(SNMP_MSG_GET, {kSysDescr});
    const int32_t reqid = request->reqid;
    const int status = snmp_sess_synch_response(handle.get(), request, &response);
    t.join();
    PduPtr owned(response);
    ASSERT_EQ(status, STAT_SUCCESS);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->reqid, reqid);
}

TEST_F(SessSynch, PduOfAnotherTypeIsAProtocolError) {
    std::thread t = respond({&trap_with_same_id});
    varlune_pdu *response = nullptr;
    const int status =
        snmp_sess_synch_response(handle.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}), &response);
    t.join();
    EXPECT_EQ(status, STAT_ERROR);
    EXPECT_EQ(response, nullptr);
    varlune_session *s = snmp_sess_session(handle.get());
    EXPECT_EQ(s->s_snmp_errno, SNMPERR_PROTOCOL);
    char *text = nullptr;
    snmp_error(s, nullptr, nullptr, &text);
    EXPECT_THAT(std::string(text != nullptr ? text : ""),
                HasSubstr("Expected RESPONSE-PDU but got TRAP2-PDU"));
    varlune_free(text);
}

TEST_F(SessSynch, HandleWithoutSessionFailsAtOnce) {
    varlune_pdu *response = nullptr;
    varlune_pdu *pdu = request_pdu(SNMP_MSG_GET, {kSysDescr});
    EXPECT_EQ(snmp_sess_synch_response(nullptr, pdu, &response), STAT_ERROR);
    snmp_free_pdu(pdu);
}

TEST(SynchStream, PeerThatHangsUpEndsTheWait) {
    RawSocket listener(SOCK_STREAM);
    HandlePtr h = open_handle(tcp_peer(listener.port()), SNMP_VERSION_2c, 0, 5000000);
    ASSERT_NE(h, nullptr);
    std::thread t([&] {
        const int peer = vl_net_accept(listener.fd(), nullptr, nullptr);
        vl_net_set_nonblocking(peer, false);
        vl_pollfd p = vl_net_pollfd(peer, POLLIN);
        vl_net_poll(&p, 1, 5000);
        vl_net_close(peer);
    });
    varlune_pdu *response = nullptr;
    const int status =
        snmp_sess_synch_response(h.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}), &response);
    t.join();
    EXPECT_EQ(status, STAT_ERROR);
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(snmp_sess_session(h.get())->s_snmp_errno, SNMPERR_ABORT);
}

// A "not in time window" report does not end the wait: the request goes
// out again at once and the answer to that ends it.
TEST(SynchV3, NotInTimeWindowReportWaitsForTheResentRequest) {
    using namespace fakev3;
    V3Parse::reset();
    V3Parse::report_counter = 2; // usmStatsNotInTimeWindows
    RawSocket peer;
    const std::string address = udp_peer(peer.port());
    varlune_session record;
    client_record(&record, address, SNMP_VERSION_3, 1, 2000000);
    static u_char engine[] = {0x80, 0, 0, 0, 1};
    record.securityEngineID = engine;
    record.securityEngineIDLen = sizeof engine;
    HandlePtr h(snmp_sess_add(&record, varlune_transport_open_client("snmp", address.c_str()),
                              nullptr, &parse, nullptr, &build, nullptr, nullptr, nullptr));
    ASSERT_NE(h, nullptr);
    std::vector<int32_t> msgids;
    std::thread t([&] {
        for (int command : {SNMP_MSG_REPORT, SNMP_MSG_RESPONSE}) {
            sockaddr_in from{};
            const Bytes request = peer.receive(5000, &from);
            if (request.size() < 9)
                return;
            msgids.push_back(read32(request.data()));
            peer.send_to(from,
                         fake_v3(read32(request.data()), read32(request.data() + 4), command, ""));
        }
    });
    varlune_pdu *pdu = request_pdu(SNMP_MSG_GET, {kSysDescr}, SNMP_VERSION_3);
    pdu->securityModel = SNMP_SEC_MODEL_USM;
    pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    varlune_pdu *response = nullptr;
    const int status = snmp_sess_synch_response(h.get(), pdu, &response);
    t.join();
    PduPtr owned(response);
    EXPECT_EQ(status, STAT_SUCCESS);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->command, SNMP_MSG_RESPONSE);
    ASSERT_EQ(msgids.size(), 2u);
    EXPECT_NE(msgids[0], msgids[1]);
}

// An answer that cannot be copied out ends the wait as a failure: a status
// of success without a response would have the caller read a null answer.
// The post-parse hook spoils the response so that its copy fails (a value
// longer than the inline buffer it claims to live in).
int spoil_response(varlune_session *, varlune_pdu *pdu, int) {
    if (pdu->command == SNMP_MSG_RESPONSE && pdu->variables != nullptr) {
        varlune_varbind *v = pdu->variables;
        if (v->val.ptr != nullptr && v->val.ptr != v->buf)
            varlune_free(v->val.ptr);
        v->val.ptr = v->buf;
        v->val_len = sizeof v->buf + 1;
    }
    return 1;
}

TEST(SynchUncopiable, ResponseThatCannotBeKeptIsAFailure) {
    RawSocket peer;
    const std::string address = udp_peer(peer.port());
    varlune_session record;
    client_record(&record, address, SNMP_VERSION_2c, 0, 2000000);
    ListedSession s(
        snmp_open_ex(&record, nullptr, nullptr, &spoil_response, nullptr, nullptr, nullptr));
    ASSERT_NE(s.get(), nullptr);
    auto answer_twice = [&peer] {
        for (int i = 0; i < 2; ++i) {
            sockaddr_in from{};
            const Bytes request = peer.receive(5000, &from);
            if (request.empty())
                return;
            peer.send_to(from, response_to(request));
        }
    };
    std::thread t(answer_twice);
    varlune_pdu *response = reinterpret_cast<varlune_pdu *>(&peer); // must be cleared
    const int status =
        snmp_synch_response(s.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}), &response);
    EXPECT_EQ(status, STAT_ERROR);
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(s->s_snmp_errno, SNMPERR_MALLOC);
    // The internal queries read it as an error of the request.
    VarbindPtr list = list_of({kSysDescr});
    EXPECT_EQ(varlune_query_get(list.get(), s.get()), -STAT_ERROR);
    t.join();
}

// A synchronous wait takes a RESPONSE only from the peer its request went
// to, also on a session whose parse hook does not mark responses (as the
// hooks of an in-process transport do), where the answer reaches the
// session's callback without being matched to its request.
int parse_unmarked(varlune_session *session, varlune_pdu *pdu, u_char *packet, size_t length) {
    const int rc = snmp_parse(nullptr, session, pdu, packet, length);
    pdu->flags &= ~PDU_FLAG_RESPONSE;
    return rc;
}

TEST(SynchPeer, ResponseFromAnotherAddressDoesNotEndTheWait) {
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "parser marks responses" : "parse hook without the mark");
        RawSocket peer;
        RawSocket intruder;
        const std::string address = udp_peer(peer.port());
        varlune_session record;
        client_record(&record, address, SNMP_VERSION_2c, 0, 3000000);
        HandlePtr h(snmp_sess_add(&record, varlune_transport_open_client("snmp", address.c_str()),
                                  nullptr, marked ? nullptr : &parse_unmarked, nullptr, nullptr,
                                  nullptr, nullptr, nullptr));
        ASSERT_NE(h, nullptr);
        std::thread t([&] {
            sockaddr_in from{};
            const Bytes request = peer.receive(5000, &from);
            if (request.empty())
                return;
            // The intruder guessed the request id and answers first.
            intruder.send_to(from, response_to(request, kGenErr, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            peer.send_to(from, response_to(request));
        });
        varlune_pdu *response = nullptr;
        const int status =
            snmp_sess_synch_response(h.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}), &response);
        t.join();
        PduPtr owned(response);
        ASSERT_EQ(status, STAT_SUCCESS);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->errstat, 0) << "the intruder's answer was taken";
    }
}

// ---- Internal queries ----

using Query = Synch;

TEST_F(Query, GetCopiesTheValuesIntoTheList) {
    VarbindPtr list = list_of({kSysDescr, kSysName});
    EXPECT_EQ(varlune_query_get(list.get(), client.get()), 0);
    EXPECT_EQ(integer(list.get()), 11);
    EXPECT_EQ(integer(list->next), 55);
    EXPECT_EQ(name_of(list->next), kSysName);
}

// After the failing varbind was left out, the answer is placed by name: the
// third value lands on the third varbind, never on the second.
TEST_F(Query, RetryWithoutTheFailingVarbindPlacesAnswersByName) {
    const Name missing = {1, 3, 6, 1, 2, 1, 1, 4, 0};
    VarbindPtr list = list_of({kSysDescr, missing, kSysName});
    EXPECT_EQ(varlune_query_get(list.get(), client.get()), 0);
    ASSERT_EQ(agent.requests.size(), 2u);
    EXPECT_EQ(agent.requests[1], (std::vector<Name>{kSysDescr, kSysName}));
    EXPECT_EQ(integer(list.get()), 11);
    EXPECT_EQ(name_of(list->next), missing);
    EXPECT_EQ(list->next->type, ASN_NULL); // untouched
    EXPECT_EQ(name_of(list->next->next), kSysName);
    EXPECT_EQ(integer(list->next->next), 55);
}

// A GETNEXT's answers name other objects than the request, so after a retry
// they cannot be placed: the first error status is the result and the
// caller's list is left as it was.
TEST_F(Query, RetriedGetnextReportsTheErrorInsteadOfShiftedValues) {
    // The first GETNEXT fails on its first varbind; the retry is answered.
    struct FailFirstGetnext {
        static int answer(int operation, varlune_session *session, int reqid, varlune_pdu *pdu,
                          void *magic) {
            auto *a = static_cast<TableAgent *>(magic);
            if (operation == VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE && pdu != nullptr &&
                pdu->command == SNMP_MSG_GETNEXT && a->requests.empty()) {
                a->requests.emplace_back();
                varlune_pdu *reply = snmp_clone_pdu(pdu);
                reply->command = SNMP_MSG_RESPONSE;
                reply->errstat = kNoSuchName;
                reply->errindex = 1;
                if (snmp_send(session, reply) == 0)
                    snmp_free_pdu(reply);
                return 1;
            }
            return TableAgent::answer(operation, session, reqid, pdu, magic);
        }
    };
    server->callback = &FailFirstGetnext::answer;
    VarbindPtr list = list_of({kSysDescr, kSysUpTime});
    EXPECT_EQ(varlune_query_getnext(list.get(), client.get()), kNoSuchName);
    EXPECT_EQ(agent.requests.size(), 2u);
    EXPECT_EQ(name_of(list.get()), kSysDescr);
    EXPECT_EQ(list->type, ASN_NULL);
    EXPECT_EQ(name_of(list->next), kSysUpTime);
    EXPECT_EQ(list->next->type, ASN_NULL);
}

TEST_F(Query, SetErrorIsReturnedWithoutRetry) {
    agent.refuse_set = true;
    VarbindPtr list = list_of({kSysName, kSysDescr});
    EXPECT_EQ(varlune_query_set(list.get(), client.get()), kNotWritable);
    EXPECT_EQ(agent.requests.size(), 1u);
    EXPECT_EQ(agent.commands[0], SNMP_MSG_SET);
}

TEST_F(Query, AnswerLongerThanTheListIsGenErr) {
    agent.extra_varbind = true;
    VarbindPtr list = list_of({kSysDescr});
    EXPECT_EQ(varlune_query_get(list.get(), client.get()), 5);
}

TEST_F(Query, TimeOutAndMissingSessions) {
    agent.silent = true;
    ListedSession quick = open_client(0, 2000);
    VarbindPtr list = list_of({kSysDescr});
    EXPECT_EQ(varlune_query_get(list.get(), quick.get()), -STAT_TIMEOUT);

    ASSERT_EQ(varlune_query_get_default_session_unchecked(), nullptr);
    std::string text;
    {
        vltest::CaptureFd err(2);
        EXPECT_EQ(varlune_query_get(list.get(), nullptr), 5);
        EXPECT_EQ(varlune_query_walk(list.get(), nullptr), 5);
        text = err.text();
    }
    const std::string warning =
        "iquerySecName has not been configured - internal queries will fail\n";
    EXPECT_THAT(text, HasSubstr(warning));
    EXPECT_EQ(text.find(warning), text.rfind(warning)); // once only

    agent.silent = false;
    varlune_query_set_default_session(client.get());
    EXPECT_EQ(varlune_query_get_default_session(), client.get());
    EXPECT_EQ(varlune_query_get(list.get(), nullptr), 0);
    EXPECT_EQ(integer(list.get()), 11);
    varlune_query_set_default_session(nullptr);
}

TEST_F(Query, WalkReturnsTheSubtree) {
    VarbindPtr list = list_of({kSystem});
    EXPECT_EQ(varlune_query_walk(list.get(), client.get()), 0);
    std::vector<Name> names;
    std::vector<int32_t> values;
    for (varlune_varbind *v = list.get(); v != nullptr; v = v->next) {
        names.push_back(name_of(v));
        values.push_back(integer(v));
    }
    EXPECT_EQ(names, (std::vector<Name>{kSysDescr, kSysUpTime, kSysName}));
    EXPECT_EQ(values, (std::vector<int32_t>{11, 33, 55}));
    EXPECT_EQ(agent.requests.size(), 4u); // the fourth leaves the subtree
}

TEST_F(Query, WalkThatLeavesAtOnceChangesNothing) {
    const Name beyond = {1, 3, 6, 1, 2, 1, 1, 9};
    VarbindPtr list = list_of({beyond});
    EXPECT_EQ(varlune_query_walk(list.get(), client.get()), 0);
    EXPECT_EQ(name_of(list.get()), beyond);
    EXPECT_EQ(list->type, ASN_NULL);
    EXPECT_EQ(list->next, nullptr);
}

// An agent that answers a GETNEXT with the name it was asked for would keep
// the walk going for ever: it stops with an error after the first answer.
TEST_F(Query, WalkStopsWhenTheOidDoesNotIncrease) {
    agent.repeat_getnext = true;
    VarbindPtr list = list_of({kSysDescr});
    EXPECT_EQ(varlune_query_walk(list.get(), client.get()), SNMPERR_OID_NONINCREASING);
    EXPECT_EQ(agent.requests.size(), 1u);
    EXPECT_EQ(name_of(list.get()), kSysDescr);
    EXPECT_EQ(list->type, ASN_NULL);
    EXPECT_EQ(list->next, nullptr);
}

// The same loop after some progress: the answers before the stall are kept.
TEST_F(Query, WalkKeepsTheAnswersBeforeAStall) {
    struct StallAfterTwo {
        static int answer(int operation, varlune_session *session, int reqid, varlune_pdu *pdu,
                          void *magic) {
            auto *a = static_cast<TableAgent *>(magic);
            a->repeat_getnext = a->requests.size() >= 2;
            if (a->repeat_getnext && pdu != nullptr && pdu->variables != nullptr) {
                // Goes back to an earlier name instead of on.
                snmp_set_var_objid(pdu->variables, kSysDescr.data(), kSysDescr.size());
            }
            return TableAgent::answer(operation, session, reqid, pdu, magic);
        }
    };
    server->callback = &StallAfterTwo::answer;
    VarbindPtr list = list_of({kSystem});
    EXPECT_EQ(varlune_query_walk(list.get(), client.get()), SNMPERR_OID_NONINCREASING);
    EXPECT_EQ(agent.requests.size(), 3u);
    std::vector<Name> names;
    for (varlune_varbind *v = list.get(); v != nullptr; v = v->next)
        names.push_back(name_of(v));
    EXPECT_EQ(names, (std::vector<Name>{kSysDescr, kSysUpTime}));
}

} // namespace
