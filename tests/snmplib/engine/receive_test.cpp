// The receive path: datagrams and streams read into sessions, responses
// matched to their requests (only from the peer a request went to),
// unsolicited PDUs handed to the session's callback, the hooks and the
// packet dump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/engine_test_support.h"
#include "engine/tdomain_internal.h"
#include "test_support.h"

namespace {

using namespace enginetest;
using ::testing::HasSubstr;

// The call names no session, so tests read the counter before a step and compare the difference
// instead of expecting an absolute value.
uint32_t unhandled() {
    return snmp_get_statistic(STAT_SNMPUNKNOWNPDUHANDLERS);
}

// Walks the linked list of waiting requests in the handle's internals without calling the engine,
// so counting changes nothing. A handle with no request waiting gives 0.
int count_requests(snmp_sess_handle *h) {
    int n = 0;
    for (const snmp_request_record *r = h->internals->requests; r != nullptr; r = r->next)
        ++n;
    return n;
}

// The agent is a bare socket, so a test decides both the bytes of an answer and the socket it
// comes from. Handles are locals of the test bodies and go before the fixture's members, so the
// log outlives the sessions that point to it.
class Receive : public ::testing::Test {
  protected:
    ClockScope clock;
    RawSocket agent;
    CallbackLog log;

    // The timeout is 1000000 microseconds on the fake clock. A failed open is reported with EXPECT
    // and a null handle is returned, since an ASSERT cannot leave a function that returns a value.
    HandlePtr open(int32_t version = SNMP_VERSION_2c, int32_t retries = 1) {
        HandlePtr h = open_handle(udp_peer(agent.port()), version, retries, 1000000);
        EXPECT_NE(h, nullptr);
        if (h) {
            snmp_sess_session(h.get())->callback = &CallbackLog::record;
            snmp_sess_session(h.get())->callback_magic = &log;
        }
        return h;
    }
    // Sends a GET on the handle and returns the message the agent saw and
    // the address it came from.
    Bytes send_get(snmp_sess_handle *h, sockaddr_in *client = nullptr) {
        // The session's own address is known only from what the agent receives. Tests pass
        // `client` to learn it, because every answer has to be sent back there.
        EXPECT_NE(snmp_sess_send(h, request_pdu(SNMP_MSG_GET, {kSysDescr})), 0);
        return agent.receive(2000, client);
    }
};

TEST_F(Receive, ResponsesAreMatchedByRequestId) {
    for (int32_t version : {SNMP_VERSION_1, SNMP_VERSION_2c}) {
        SCOPED_TRACE(version);
        log.calls.clear();
        HandlePtr h = open(version);
        sockaddr_in client{};
        const Bytes request = send_get(h.get(), &client);
        ASSERT_FALSE(request.empty());
        PduPtr sent = decode(request);

        // Another request id: nobody takes it.
        PduPtr other(snmp_clone_pdu(sent.get()));
        // The clone differs from a proper answer in its request id alone. With one request
        // waiting, id + 1 can belong to none.
        other->command = SNMP_MSG_RESPONSE;
        other->reqid = sent->reqid + 1;
        const uint32_t before = unhandled();
        agent.send_to(client, encode(other.get()));
        // An unmatched response is no read error: the pump still returns 0, and the only traces
        // are the counter and the request that goes on waiting.
        EXPECT_EQ(pump_handle(h.get()), 0);
        EXPECT_EQ(unhandled(), before + 1);
        EXPECT_TRUE(log.calls.empty());
        EXPECT_EQ(count_requests(h.get()), 1);

        // The stray answer must not have used up the request, so the proper one still finds it.
        // The counter stays at before + 1, which shows that a matched response is not counted as
        // unhandled.
        agent.send_to(client, response_to(request));
        EXPECT_EQ(pump_handle(h.get()), 0);
        EXPECT_EQ(unhandled(), before + 1);
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_EQ(log.calls[0].operation, VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE);
        EXPECT_EQ(log.calls[0].reqid, sent->reqid);
        EXPECT_EQ(log.calls[0].command, SNMP_MSG_RESPONSE);
        EXPECT_EQ(count_requests(h.get()), 0);
    }
}

// A response is taken only from the peer its request went to: a third
// party that guesses the request id is counted as unhandled.
TEST_F(Receive, ResponseFromAnotherAddressIsNotMatched) {
    HandlePtr h = open();
    sockaddr_in client{};
    const Bytes request = send_get(h.get(), &client);
    ASSERT_FALSE(request.empty());
    RawSocket intruder;
    const uint32_t before = unhandled();
    // These are the same octets that the agent sends further down and that are then accepted, so
    // the sending socket is the only thing that can make the match fail.
    intruder.send_to(client, response_to(request));
    EXPECT_EQ(pump_handle(h.get()), 0);
    EXPECT_EQ(unhandled(), before + 1);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(count_requests(h.get()), 1);

    agent.send_to(client, response_to(request));
    EXPECT_EQ(pump_handle(h.get()), 0);
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(count_requests(h.get()), 0);
}

// A request sent to an address of its own (its transport data) is answered
// from that address, not from the session's peer.
TEST_F(Receive, RequestWithItsOwnDestinationMatchesThatPeer) {
    HandlePtr h = open();
    RawSocket elsewhere;
    varlune_pdu *pdu = request_pdu(SNMP_MSG_GET, {kSysDescr});
    // Taken from the library's allocator because the PDU carries the pointer away with it, and
    // nothing in this test frees it.
    auto *to = static_cast<sockaddr_in *>(varlune_calloc(1, sizeof(sockaddr_in)));
    *to = loopback(elsewhere.port());
    pdu->transport_data = to;
    pdu->transport_data_length = VARLUNE_SOCKADDR_IN_SIZE;
    ASSERT_NE(snmp_sess_send(h.get(), pdu), 0);
    sockaddr_in client{};
    const Bytes request = elsewhere.receive(2000, &client);
    ASSERT_FALSE(request.empty());
    // The session's usual peer answers with the right request id but is not where this request
    // went. The request must stay waiting, or the answer from the other socket below would find
    // nothing to match.
    agent.send_to(client, response_to(request));
    EXPECT_EQ(pump_handle(h.get()), 0);
    EXPECT_TRUE(log.calls.empty());
    elsewhere.send_to(client, response_to(request));
    EXPECT_EQ(pump_handle(h.get()), 0);
    EXPECT_EQ(log.calls.size(), 1u);
}

TEST_F(Receive, CallbackThatDeclinesKeepsTheRequestUntilItTimesOut) {
    // With no retries the first expiry ends the request, so a single step of the clock is enough
    // below.
    HandlePtr h = open(SNMP_VERSION_2c, 0);
    // This becomes the callback's return value. On 0 the engine keeps the request although a
    // matching response was delivered, so the count below is still 1.
    log.answer = 0;
    sockaddr_in client{};
    const Bytes request = send_get(h.get(), &client);
    agent.send_to(client, response_to(request));
    EXPECT_EQ(pump_handle(h.get()), 0);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(count_requests(h.get()), 1);
    // One microsecond past the timeout of 1000000. The kept request expires like one that was
    // never answered, and the callback hears of it a second time with the timed-out operation.
    FakeClock::advance(1000001);
    snmp_sess_timeout(h.get());
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[1].operation, VARLUNE_CALLBACK_OP_TIMED_OUT);
    EXPECT_EQ(count_requests(h.get()), 0);
}

TEST_F(Receive, UnsolicitedPdusGoToTheSessionCallback) {
    // With a callback the PDU is delivered and the counter stays as it was. Without one nothing is
    // delivered and the counter goes up by one.
    struct Case {
        int command;
        int32_t version;
        bool with_callback;
    } const cases[] = {
        {SNMP_MSG_TRAP2, SNMP_VERSION_2c, true},
        {SNMP_MSG_GET, SNMP_VERSION_2c, true},
        {SNMP_MSG_TRAP, SNMP_VERSION_1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        log.calls.clear();
        HandlePtr h = open(c.version);
        if (!c.with_callback)
            snmp_sess_session(h.get())->callback = nullptr;
        sockaddr_in client{};
        // The GET serves two ends: it reveals the session's port, and it leaves a request waiting,
        // so the last check can show that an unsolicited PDU does not consume it.
        send_get(h.get(), &client);
        PduPtr pdu(request_pdu(c.command, {kSysDescr}, c.version));
        const uint32_t before = unhandled();
        agent.send_to(client, encode(pdu.get()));
        EXPECT_EQ(pump_handle(h.get()), 0);
        if (c.with_callback) {
            ASSERT_EQ(log.calls.size(), 1u);
            EXPECT_EQ(log.calls[0].operation, VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE);
            EXPECT_EQ(log.calls[0].command, c.command);
            EXPECT_EQ(unhandled(), before);
        } else {
            EXPECT_TRUE(log.calls.empty());
            EXPECT_EQ(unhandled(), before + 1);
        }
        EXPECT_EQ(count_requests(h.get()), 1); // the GET is still waiting
    }
}

TEST_F(Receive, UnparsableDatagramIsDropped) {
    HandlePtr h = open();
    sockaddr_in client{};
    send_get(h.get(), &client);
    // The header announces 3 octets of content but only 2 follow, so the message cannot be parsed.
    agent.send_to(client, Bytes{0x30, 0x03, 0x02, 0x01});
    // A datagram that does not parse makes the read return -1, unlike a well-formed response that
    // nobody waits for, which gives 0. Neither touches the waiting request.
    EXPECT_EQ(pump_handle(h.get()), -1);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(count_requests(h.get()), 1);
}

TEST_F(Receive, ReadOnlyWhenTheSocketIsInTheSet) {
    HandlePtr h = open();
    sockaddr_in client{};
    const Bytes request = send_get(h.get(), &client);
    agent.send_to(client, response_to(request));
    fd_set set;
    FD_ZERO(&set);
    // Neither an empty set nor a null one counts as an error. Both return 0 and leave the datagram
    // in the socket, which is why the pump that follows can still deliver it.
    EXPECT_EQ(snmp_sess_read(h.get(), &set), 0);
    EXPECT_EQ(snmp_sess_read(h.get(), nullptr), 0);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(pump_handle(h.get()), 0);
    EXPECT_EQ(log.calls.size(), 1u);
}

// The pre- and post-parse hooks can each refuse a packet; the parse and
// PDU-creation hooks replace the library's own steps.
TEST(ReceiveHooks, HooksDecideAndReplaceSteps) {
    // Counts how often each hook ran and holds what the two deciding hooks are to answer.
    struct HookLog {
        int pre = 0, parse = 0, post = 0, create = 0;
        int pre_answer = 1, post_answer = 1;
    };
    // Static because the hooks are lambdas without captures, passed as plain function pointers,
    // and so can reach only static data. It is reset at the start of each case.
    static HookLog hooks;
    struct Case {
        int pre_answer, post_answer;
        int result;
        bool delivered;
    } const cases[] = {{1, 1, 0, true}, {0, 1, -1, false}, {1, 0, -1, false}};
    for (const Case &c : cases) {
        hooks = HookLog{};
        hooks.pre_answer = c.pre_answer;
        hooks.post_answer = c.post_answer;
        RawSocket peer;
        varlune_session record;
        const std::string address = udp_peer(peer.port());
        client_record(&record, address, SNMP_VERSION_2c, 0, 1000000);
        snmp_sess_handle *raw = snmp_sess_add(
            &record, varlune_transport_open_client("snmp", udp_peer(peer.port()).c_str()),
            [](varlune_session *, varlune_transport *, void *, int32_t) {
                ++hooks.pre;
                return hooks.pre_answer;
            },
            [](varlune_session *, varlune_pdu *pdu, u_char *packet, size_t length) {
                ++hooks.parse;
                // One octet: the PDU command.
                if (length != 1)
                    return SNMPERR_BAD_PARSE;
                // Sets just the command and version, which is enough for the engine to hand the
                // PDU to the callback as an unsolicited trap.
                pdu->command = packet[0];
                pdu->version = SNMP_VERSION_2c;
                return 0;
            },
            [](varlune_session *, varlune_pdu *, int) {
                ++hooks.post;
                return hooks.post_answer;
            },
            nullptr, nullptr, nullptr,
            [](varlune_transport *t, void *data, int32_t length) {
                ++hooks.create;
                // Counts the call and leaves the real work to the default, so the PDU that the
                // parse hook fills is made the usual way.
                return snmp_default_create_pdu(t, data, length);
            });
        ASSERT_NE(raw, nullptr);
        // From here the handle is owned and closed at the end of each round, also when a later
        // ASSERT leaves the test.
        HandlePtr h(raw);
        CallbackLog log;
        // Set on the handle's own session and not on `record`, which only served as the template
        // for opening it.
        snmp_sess_session(raw)->callback = &CallbackLog::record;
        snmp_sess_session(raw)->callback_magic = &log;
        // Any datagram to the client's port will do; learn it from a send.
        ASSERT_NE(snmp_sess_send(raw, request_pdu(SNMP_MSG_TRAP2, {kSysDescr})), 0);
        sockaddr_in client{};
        peer.receive(2000, &client);
        // A single octet is a whole message for the parse hook above, though it would not be valid
        // SNMP for the library's own parser.
        peer.send_to(client, Bytes{u_char(SNMP_MSG_TRAP2)});
        EXPECT_EQ(pump_handle(raw), c.result);
        EXPECT_EQ(hooks.pre, 1);
        // The answer of 0 or 1 doubles as the expected count of the later steps. With {0, 1} the
        // pre hook refuses, so create, parse and post run 0 times. With {1, 0} each runs once, and
        // only then does the post hook refuse, so the read gives -1 and nothing is delivered.
        EXPECT_EQ(hooks.create, c.pre_answer);
        EXPECT_EQ(hooks.parse, c.pre_answer);
        EXPECT_EQ(hooks.post, c.pre_answer);
        EXPECT_EQ(log.calls.size(), c.delivered ? 1u : 0u);
    }
}

TEST_F(Receive, DumpPacketShowsWhatArrived) {
    HandlePtr h = open();
    sockaddr_in client{};
    const Bytes request = send_get(h.get(), &client);
    const Bytes reply = response_to(request);
    agent.send_to(client, reply);
    // This is a library-wide setting, not one of the session, so it is switched on just for this
    // read and off again before the checks.
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DUMP_PACKET, 1);
    std::string text;
    {
        // Captures file descriptor 2, the standard error stream. The text is taken while the
        // capture still stands, and the inner scope ends it before the expectations print
        // anything.
        vltest::CaptureFd err(2);
        EXPECT_EQ(pump_handle(h.get()), 0);
        text = err.text();
    }
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DUMP_PACKET, 0);
    EXPECT_THAT(text,
                HasSubstr("\nReceived " + std::to_string(reply.size()) +
                          " byte packet from UDP: [127.0.0.1]:" + std::to_string(agent.port())));
    // The hex dump starts with the message's SEQUENCE header.
    EXPECT_THAT(text, HasSubstr("30 "));
    EXPECT_EQ(log.calls.size(), 1u);
}

// ---- SNMPv3 matching, through hooks that stand in for the v3 framing ----

using fakev3::fake_v3;
using fakev3::read32;
using fakev3::V3Parse;

// Opens sessions whose parse and build steps are the hooks from fakev3, so a test can set message
// id, request id and context directly. The outcome of parsing is steered through the static
// members of V3Parse.
class ReceiveV3 : public Receive {
  protected:
    // V3Parse is static and would carry one test's report counter, session error or engine ID into
    // the next.
    void SetUp() override { V3Parse::reset(); }
    // These sessions come from the listed API, so tests get the handle that the pump and the
    // request count need through snmp_sess_pointer.
    ListedSession open_v3(int32_t retries, bool with_engine_id = true) {
        varlune_session record;
        const std::string address = udp_peer(agent.port());
        client_record(&record, address, SNMP_VERSION_3, retries, 1000000);
        // A known engine ID: no discovery before the first request.
        static u_char engine[] = {0x80, 0, 0, 0, 1};
        if (with_engine_id) {
            record.securityEngineID = engine;
            record.securityEngineIDLen = sizeof engine;
        }
        ListedSession s(snmp_open_ex(&record, nullptr, &fakev3::parse, nullptr, &fakev3::build,
                                     nullptr, nullptr));
        EXPECT_NE(s.get(), nullptr)
            << record.s_snmp_errno << " " << snmp_api_errstring(record.s_snmp_errno);
        if (s.get() != nullptr) {
            // Set on the opened session, so that a session without an engine ID also sends its GET
            // at once instead of probing for the ID first.
            s->flags |= SNMP_FLAGS_DONT_PROBE;
            s->callback = &CallbackLog::record;
            s->callback_magic = &log;
        }
        return s;
    }
    // Sends a GET with the context name and returns the message seen.
    Bytes send_v3(varlune_session *s, const char *context, sockaddr_in *client) {
        varlune_pdu *pdu = request_pdu(SNMP_MSG_GET, {kSysDescr}, SNMP_VERSION_3);
        pdu->securityModel = SNMP_SEC_MODEL_USM;
        pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
        // The PDU gets its own heap copy of the name. The length leaves out the terminating zero,
        // and an empty context gives length 0.
        pdu->contextName = varlune_strdup(context);
        pdu->contextNameLen = std::strlen(context);
        EXPECT_NE(snmp_send(s, pdu), 0);
        return agent.receive(2000, client);
    }
};

// The message id first finds the waiting request, then the other fields have to agree with it.
// Failing either step is counted as unhandled and leaves the request waiting.
TEST_F(ReceiveV3, MessageIdFindsTheRequestAndItMustFit) {
    ListedSession s = open_v3(0);
    sockaddr_in client{};
    const Bytes sent = send_v3(s.get(), "ctx", &client);
    // The fake framing puts the message id in octets 0 to 3 and the request id in octets 4 to 7.
    // The size check guards the two reads below.
    ASSERT_GE(sent.size(), 9u);
    const int32_t msgid = read32(sent.data());
    const int32_t reqid = read32(sent.data() + 4);
    snmp_sess_handle *h = snmp_sess_pointer(s.get());

    // The fitting case has to come last, because it ends the one request that the others are tried
    // against.
    struct Case {
        int32_t msgid, reqid;
        const char *context;
        bool matched;
    } const cases[] = {
        {msgid + 1, reqid, "ctx", false}, // unknown message id
        {msgid, reqid, "other", false},   // known message id, another context
        {msgid, reqid + 1, "ctx", false}, // known message id, another request id
        {msgid, reqid, "ctx", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.context);
        const uint32_t before = unhandled();
        agent.send_to(client, fake_v3(c.msgid, c.reqid, SNMP_MSG_RESPONSE, c.context));
        EXPECT_EQ(pump_handle(h), 0);
        EXPECT_EQ(unhandled(), before + (c.matched ? 0 : 1));
        // The log is not cleared between cases, so this is a running total: 0 through the three
        // misses, then 1.
        EXPECT_EQ(log.calls.size(), c.matched ? 1u : 0u);
    }
}

// A "not in time window" report (told by its counter, or by the security
// layer's error on the session) makes the request go out again at once,
// each time with a new message id and expiry, while its resends are at most
// the session's retries; the next one ends the request.
TEST_F(ReceiveV3, NotInTimeWindowReportResendsWhileRetriesLast) {
    // With 5 retries, reports 1 to 6 each cause a resend and report 7 ends the request. That gives
    // the 6 resends (retries + 1) and 7 callback calls (retries + 2) expected at the end. The
    // loop's bound is 7 as well, so a request that never ended would be caught by the checks after
    // it.
    const int32_t retries = 5;
    const oid kNotInTimeWindows = 2;
    for (bool by_counter : {true, false}) {
        SCOPED_TRACE(by_counter ? "report counter" : "session error");
        log.calls.clear();
        V3Parse::reset();
        ListedSession s = open_v3(retries);
        snmp_sess_handle *h = snmp_sess_pointer(s.get());
        sockaddr_in client{};
        Bytes sent = send_v3(s.get(), "ctx", &client);
        if (by_counter)
            V3Parse::report_counter = kNotInTimeWindows;
        else
            V3Parse::session_error = SNMPERR_NOT_IN_TIME_WINDOW;
        int resends = 0;
        for (int report = 1; report <= retries + 2; ++report) {
            SCOPED_TRACE(report);
            ASSERT_GE(sent.size(), 9u);
            // Moves the clock so that the new send time differs from the last one. Seven steps of
            // 1000 stay far below the timeout of 1000000, so no resend here comes from an expiry.
            FakeClock::advance(1000);
            agent.send_to(
                client, fake_v3(read32(sent.data()), read32(sent.data() + 4), SNMP_MSG_REPORT, ""));
            EXPECT_EQ(pump_handle(h), 0);
            // Checked before the receive, since a request that has ended sends nothing more and
            // the agent would wait out its two seconds for a message.
            if (count_requests(h) == 0)
                break;
            const snmp_request_record *r = h->internals->requests;
            // The record's send time must be the present fake time, which shows that the resend
            // started a new timeout period.
            EXPECT_EQ(r->time.sec * int64_t(1000000) + r->time.usec, FakeClock::micros());
            const Bytes again = agent.receive(2000);
            ASSERT_FALSE(again.empty());
            // The resend carries a fresh message id but the same request id, and the waiting
            // record must hold the new message id, or the next report could not be matched to it.
            EXPECT_NE(read32(again.data()), read32(sent.data()));
            EXPECT_EQ(read32(again.data() + 4), read32(sent.data() + 4));
            EXPECT_EQ(r->message_id, read32(again.data()));
            // The next report has to quote the ids of the latest message, as the record no longer
            // answers to the older message id.
            sent = again;
            ++resends;
        }
        EXPECT_EQ(resends, retries + 1);
        EXPECT_EQ(count_requests(h), 0);
        EXPECT_EQ(log.calls.size(), size_t(retries + 2));
    }
}

TEST_F(ReceiveV3, ReportTeachesTheSessionThePeersEngineId) {
    // Opened without an engine ID, so whatever ID the session holds at the end was learned from
    // the report.
    ListedSession s = open_v3(0, false);
    snmp_sess_handle *h = snmp_sess_pointer(s.get());
    sockaddr_in client{};
    const Bytes sent = send_v3(s.get(), "", &client);
    // Set after the request went out, so that it is the parse of the incoming report that supplies
    // this ID.
    V3Parse::engine_id = "peer-engine";
    synch_wait_state state{};
    // Puts the state where a synchronous caller would have it while waiting. snmp_synch_input
    // clears the flag when something arrives, and a report ends as STAT_ERROR because it is not
    // the response asked for.
    state.waiting = 1;
    s->callback = &snmp_synch_input;
    s->callback_magic = &state;
    agent.send_to(client,
                  fake_v3(read32(sent.data()), read32(sent.data() + 4), SNMP_MSG_REPORT, ""));
    EXPECT_EQ(pump_handle(h), 0);
    EXPECT_EQ(state.waiting, 0);
    EXPECT_EQ(state.status, STAT_ERROR);
    EXPECT_EQ(count_requests(h), 0);
    ASSERT_EQ(s->securityEngineIDLen, V3Parse::engine_id.size());
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s->securityEngineID), s->securityEngineIDLen),
              V3Parse::engine_id);
    // The learned ID is used for the context engine as well, since the session had none of its
    // own.
    ASSERT_EQ(s->contextEngineIDLen, V3Parse::engine_id.size());
    EXPECT_EQ(std::memcmp(s->contextEngineID, s->securityEngineID, s->contextEngineIDLen), 0);
}

TEST(VerifyResponse, EveryFieldOfTheRequestMustFit) {
    // Each mismatch case changes one field of an otherwise identical answer. Some change a length
    // alone and others an octet at the same length, so both are shown to be compared. A report
    // fits in spite of its request id of 99, as that id is not compared for reports.
    struct Case {
        const char *what;
        void (*change)(varlune_pdu *);
        int fits;
    } const cases[] = {
        {"identical", [](varlune_pdu *) {}, 1},
        {"report",
         [](varlune_pdu *p) {
             p->command = SNMP_MSG_REPORT;
             p->reqid = 99;
         },
         1},
        {"request id", [](varlune_pdu *p) { p->reqid = 99; }, 0},
        {"version", [](varlune_pdu *p) { p->version = SNMP_VERSION_2c; }, 0},
        {"security model", [](varlune_pdu *p) { p->securityModel = 2; }, 0},
        {"security level", [](varlune_pdu *p) { p->securityLevel = 2; }, 0},
        {"context engine", [](varlune_pdu *p) { p->contextEngineIDLen = 1; }, 0},
        {"context name", [](varlune_pdu *p) { p->contextName[0] = 'X'; }, 0},
        {"security engine", [](varlune_pdu *p) { p->securityEngineID[1] = 9; }, 0},
        {"security name", [](varlune_pdu *p) { p->securityNameLen = 2; }, 0},
    };
    // Every call builds a PDU with heap copies of its own. The changes write into these buffers in
    // place, so sharing them would alter the request along with the answer and hide the
    // difference.
    auto make = [] {
        varlune_pdu *p = snmp_pdu_create(SNMP_MSG_RESPONSE);
        p->version = SNMP_VERSION_3;
        p->reqid = 42;
        p->securityModel = SNMP_SEC_MODEL_USM;
        p->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
        static const u_char engine[] = {0x80, 1, 2};
        p->contextEngineID = static_cast<u_char *>(varlune_memdup(engine, sizeof engine));
        p->contextEngineIDLen = sizeof engine;
        p->securityEngineID = static_cast<u_char *>(varlune_memdup(engine, sizeof engine));
        p->securityEngineIDLen = sizeof engine;
        p->contextName = varlune_strdup("ctx");
        p->contextNameLen = 3;
        p->securityName = varlune_strdup("user");
        p->securityNameLen = 4;
        return PduPtr(p);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PduPtr sent = make();
        sent->command = SNMP_MSG_GET;
        // The record only borrows the PDU, which `sent` goes on owning. The fields not set here
        // start at zero.
        snmp_request_record request{};
        request.request_id = 42;
        request.pdu = sent.get();
        PduPtr answer = make();
        c.change(answer.get());
        EXPECT_EQ(snmpv3_verify_response(&request, answer.get()), c.fits);
    }
    // Missing arguments count as no match instead of being dereferenced.
    EXPECT_EQ(snmpv3_verify_response(nullptr, nullptr), 0);
}

// ---- Streams ----

bool readable_within(int sock, int timeout_ms) {
    vl_pollfd p = vl_net_pollfd(sock, POLLIN);
    return vl_net_poll(&p, 1, timeout_ms) > 0;
}

// The socket that was given the port is a local and goes away on return, which leaves the port to
// the server that the caller opens next.
uint16_t free_tcp_port() {
    RawSocket s(SOCK_STREAM);
    return s.port();
}

// The session under test is the connecting side, and `peer` is the accepted end through which the
// test plays the agent. `client` is declared after the log it points to and is therefore destroyed
// before it.
class Stream : public ::testing::Test {
  protected:
    RawSocket listener{SOCK_STREAM};
    CallbackLog log;
    HandlePtr client;
    int peer = -1;

    void SetUp() override {
        client = open_handle(tcp_peer(listener.port()), SNMP_VERSION_2c, 0, 1000000);
        ASSERT_NE(client, nullptr);
        snmp_sess_session(client.get())->callback = &CallbackLog::record;
        snmp_sess_session(client.get())->callback_magic = &log;
        // The open has already connected, with the connection held in the listener's queue, so
        // accepting afterwards in the same thread does not deadlock.
        peer = vl_net_accept(listener.fd(), nullptr, nullptr);
        vl_net_set_nonblocking(peer, false);
        ASSERT_GE(peer, 0);
    }
    // A value of -1 means that the test has already closed its end, so the descriptor is not
    // closed twice.
    void TearDown() override {
        if (peer >= 0)
            vl_net_close(peer);
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void write_peer(const u_char *data, size_t length) {
        ASSERT_EQ(vl_net_sendto(peer, data, length, nullptr, 0), ssize_t(length));
    }
    // Treats one read as one message, so a test has to read each request before it sends the next.
    // The result is empty on a timeout, on an error and when the connection has ended.
    Bytes read_request() {
        Bytes data(4096);
        vl_pollfd p = vl_net_pollfd(peer, POLLIN);
        if (vl_net_poll(&p, 1, 2000) <= 0)
            return {};
        const ssize_t n = vl_net_recv(peer, data.data(), data.size());
        data.resize(n > 0 ? size_t(n) : 0);
        return data;
    }
    // The handle outlives its connection, and a socket of -1 in its transport is how a closed one
    // shows.
    bool transport_closed() { return snmp_sess_transport(client.get())->sock == -1; }
};

TEST_F(Stream, MessageAndAHalfKeepsTheHalf) {
    ASSERT_NE(snmp_sess_send(client.get(), request_pdu(SNMP_MSG_GET, {kSysDescr})), 0);
    const Bytes first = read_request();
    ASSERT_NE(snmp_sess_send(client.get(), request_pdu(SNMP_MSG_GET, {kSysDescr})), 0);
    const Bytes second = read_request();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const Bytes a = response_to(first);
    const Bytes b = response_to(second);
    Bytes joined = a;
    // For a second answer of 41 octets, 20 go out behind the first answer and the other 21 follow
    // in the next write.
    const size_t half = b.size() / 2;
    joined.insert(joined.end(), b.begin(), b.begin() + long(half));
    write_peer(joined.data(), joined.size());
    EXPECT_EQ(pump_handle(client.get()), 0);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].reqid, decode(first)->reqid);
    // Looks into the session's reassembly buffer. The same pointer is used again after the second
    // read, which is valid as long as the handle is open.
    const snmp_session_internals *in = client->internals;
    EXPECT_EQ(in->packet_len, half);
    EXPECT_EQ(in->packet_size, half); // shrunk to what is held
    EXPECT_EQ(std::memcmp(in->packet, b.data(), half), 0);

    write_peer(b.data() + half, b.size() - half);
    EXPECT_EQ(pump_handle(client.get()), 0);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[1].reqid, decode(second)->reqid);
    // Once the message is complete nothing is left over, and the buffer is released instead of
    // being kept empty.
    EXPECT_EQ(in->packet, nullptr);
    EXPECT_EQ(in->packet_len, 0u);
}

TEST_F(Stream, ConnectionEndsOnCloseBrokenDataOrOverlongMessage) {
    struct Case {
        const char *what;
        Bytes data; // empty: the peer closes
        // 0 leaves the maximum that the session got when it was opened.
        size_t session_maximum;
    } const cases[] = {
        {"peer closed", {}, 0},
        {"not a sequence", {0x04, 0x01, 0x00}, 0},
        // Refused on its header alone: the peer declares 1000 octets.
        {"over the session maximum", {0x30, 0x82, 0x03, 0xE8, 0x02}, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case ends its connection, so the fixture is taken down and set up by hand to give
        // the next one a new pair. Assigning the new client also closes the previous session.
        TearDown();
        log.calls.clear();
        SetUp();
        if (c.session_maximum != 0)
            snmp_sess_session(client.get())->rcvMsgMaxSize = c.session_maximum;
        if (c.data.empty()) {
            vl_net_close(peer);
            peer = -1;
        } else {
            write_peer(c.data.data(), c.data.size());
        }
        // The three causes look alike to the application: the read gives -1, the callback hears of
        // one disconnect and of no message, and the partial data is dropped.
        EXPECT_EQ(pump_handle(client.get()), -1);
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_EQ(log.calls[0].operation, VARLUNE_CALLBACK_OP_DISCONNECT);
        EXPECT_TRUE(transport_closed());
        EXPECT_EQ(client->internals->packet, nullptr);
    }
}

// A message up to the session's maximum still goes through.
TEST_F(Stream, MessageAtTheMaximumIsTaken) {
    ASSERT_NE(snmp_sess_send(client.get(), request_pdu(SNMP_MSG_GET, {kSysDescr})), 0);
    const Bytes reply = response_to(read_request());
    // The limit is set to exactly the size of the answer, which shows that the bound is inclusive.
    // The request has to go first, because the answer's size is not known before.
    snmp_sess_session(client.get())->rcvMsgMaxSize = reply.size();
    write_peer(reply.data(), reply.size());
    EXPECT_EQ(pump_handle(client.get()), 0);
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_FALSE(transport_closed());
}

// Without any setting a stream session takes no message longer than the
// largest datagram: a peer that declares more loses its connection as soon
// as the header is in.
TEST_F(Stream, DefaultMaximumIsTheLargestDatagram) {
    EXPECT_EQ(snmp_sess_session(client.get())->rcvMsgMaxSize, size_t(VARLUNE_RECEIVE_BUFFER_SIZE));
    // The octet 0x83 says that three length octets follow, and 01 00 00 is 65536. Just the header
    // and one octet of content are sent, so the refusal cannot depend on the rest arriving.
    const u_char header[] = {0x30, 0x83, 0x01, 0x00, 0x00, 0x02}; // 65536 octets of content
    write_peer(header, sizeof header);
    EXPECT_EQ(pump_handle(client.get()), -1);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].operation, VARLUNE_CALLBACK_OP_DISCONNECT);
    EXPECT_TRUE(transport_closed());
}

// VARLUNE_DS_LIB_STREAM_MAX_MSG_SIZE moves the bound of new stream
// sessions; a listening session hands its own to the connections it
// accepts; datagram sessions keep their transport's.
TEST(StreamMaximum, SettingAndListeningSessionDecide) {
    // Puts the setting back from a destructor, so that an ASSERT that leaves the test early does
    // not carry it into later tests.
    struct Restore {
        ~Restore() {
            varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_STREAM_MAX_MSG_SIZE, 0);
        }
    } restore;
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_STREAM_MAX_MSG_SIZE, 200000);
    RawSocket listener(SOCK_STREAM);
    HandlePtr tcp = open_handle(tcp_peer(listener.port()), SNMP_VERSION_2c, 0, 1000000);
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(snmp_sess_session(tcp.get())->rcvMsgMaxSize, 200000u);
    // Nothing has to listen on this UDP port, as the session is opened only to read its limit and
    // sends no message.
    HandlePtr udp = open_handle(udp_peer(listener.port()), SNMP_VERSION_2c, 0, 1000000);
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(snmp_sess_session(udp.get())->rcvMsgMaxSize, size_t(VARLUNE_UDP_MAX_MSG_SIZE));

    const uint16_t port = free_tcp_port();
    CallbackLog log;
    ListedSession server = listening_session(tcp_peer(port), &CallbackLog::record, &log);
    ASSERT_NE(server.get(), nullptr);
    // Differs from the 200000 of the setting, so the accepted connection's 1000 can only have come
    // from the listening session. It has to be set before the pump that accepts.
    server->rcvMsgMaxSize = 1000;
    const int peer = connect_tcp(port);
    ASSERT_GE(peer, 0);
    pump_listed();
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].session->rcvMsgMaxSize, 1000u);
    vl_net_close(peer);
    // The accepted session belongs to the application and is not closed by closing the listening
    // one.
    snmp_close(log.calls[0].session);
}

// A listening session that answers every GET with a response of some size,
// as an agent does.
struct Answerer {
    // Records every operation, including those that get no answer, so that tests can count
    // connects.
    std::vector<int> operations;
    static int callback(int operation, varlune_session *session, int, varlune_pdu *pdu,
                        void *magic) {
        static_cast<Answerer *>(magic)->operations.push_back(operation);
        // The operation is tested first, so the PDU is looked at only when a message was received.
        // Connects and disconnects are recorded and go no further.
        if (operation != VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE || pdu->command != SNMP_MSG_GET)
            return 1;
        // Cloning the request keeps its version and request id, which the client needs to match
        // the answer.
        varlune_pdu *reply = snmp_clone_pdu(pdu);
        reply->command = SNMP_MSG_RESPONSE;
        reply->errstat = 0;
        reply->errindex = 0;
        // Makes each answer far larger than its request, so that a few hundred requests are enough
        // to fill a connection that nobody reads.
        const std::string filler(2000, 'x');
        snmp_pdu_add_variable(reply, kSysContact.data(), kSysContact.size(), ASN_OCTET_STR,
                              filler.data(), filler.size());
        // A successful send takes the PDU over. On failure it still belongs to this callback and
        // has to be freed here.
        if (snmp_send(session, reply) == 0)
            snmp_free_pdu(reply);
        return 1;
    }
};

// The server session and its clients run in one thread, so nothing is accepted or answered until a
// test pumps. `answerer` is declared before `server`, which points to it, and so outlives it.
class TcpServer : public ::testing::Test {
  protected:
    Answerer answerer;
    ListedSession server;
    uint16_t port = free_tcp_port();
    std::vector<int> peers;

    void SetUp() override {
        server = listening_session(tcp_peer(port), &Answerer::callback, &answerer);
        ASSERT_NE(server.get(), nullptr);
    }
    // Accepted sessions stand before the server in the list, so closing the head until the server
    // is reached removes them all. The server itself is closed by its owner.
    void TearDown() override {
        for (int p : peers)
            vl_net_close(p);
        // Every accepted connection is a listed session of its own.
        while (varlune_session_list_head() != nullptr &&
               varlune_session_list_head()->session != server.get())
            snmp_close(varlune_session_list_head()->session);
    }
    // A connected client; a receive buffer size of 0 leaves the system's.
    int connect_peer(int receive_buffer = 0) {
        const int peer = connect_tcp(port, receive_buffer);
        EXPECT_GE(peer, 0);
        // Only valid descriptors are kept, as TearDown closes everything in the list.
        if (peer >= 0)
            peers.push_back(peer);
        return peer;
    }
    // Sends copies of one encoded GET in a single write, so they share a request id and the server
    // has to split the stream itself.
    static void send_gets(int peer, int count) {
        PduPtr get(request_pdu(SNMP_MSG_GET, {kSysDescr}, SNMP_VERSION_2c));
        const Bytes one = encode(get.get());
        Bytes all;
        for (int i = 0; i < count; ++i)
            all.insert(all.end(), one.begin(), one.end());
        ASSERT_EQ(vl_net_sendto(peer, all.data(), all.size(), nullptr, 0), ssize_t(all.size()));
    }
    // Whether the peer's connection has been ended by the server: its data
    // drained, the next read sees the end.
    static bool ended(int peer, int timeout_ms) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        char buf[65536];
        while (std::chrono::steady_clock::now() < deadline) {
            vl_pollfd p = vl_net_pollfd(peer, POLLIN);
            // Polls in slices of 50 ms so that the deadline is looked at again even when nothing
            // arrives.
            if (vl_net_poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = vl_net_recv(peer, buf, sizeof buf);
            // An orderly end reads as 0 and a reset as a negative value. Both mean that the server
            // has let go of the connection.
            if (n <= 0)
                return true;
        }
        return false;
    }
};

// One client that sends requests and never reads their answers cannot hold
// the server: the send that it does not take in time ends its connection,
// and a second client is served.
TEST_F(TcpServer, PeerThatStopsReadingIsDisconnected) {
    struct Restore {
        ~Restore() {
            varlune::tcp::set_send_wait(std::chrono::milliseconds(0));
            varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SERVERSENDBUF, 0);
        }
    } restore;
    varlune::tcp::set_send_wait(std::chrono::milliseconds(200));
    // Has to be set before the connection is accepted. Together with the small receive buffer on
    // the client's side it makes the path fill up early: 200 answers of more than 2000 octets are
    // over 400000 octets.
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SERVERSENDBUF, 4096);

    const int stuck = connect_peer(4096);
    pump_listed(); // the accept
    // A stuck server would never come back; after a while this reads for the
    // stuck peer, so that the test fails instead of hanging.
    std::atomic<bool> done{false};
    // Waits up to 100 times 100 ms, about 10 seconds, and then drains the stuck peer. That is
    // longer than the 5 seconds allowed below, so a blocked server shows up as a failed check.
    // Until the join no ASSERT may stand in the test body itself, since returning with the thread
    // still running would terminate the program.
    std::thread watchdog([&] {
        for (int i = 0; i < 100 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        char buf[65536];
        while (!done) {
            vl_pollfd p = vl_net_pollfd(stuck, POLLIN);
            if (vl_net_poll(&p, 1, 100) > 0 && vl_net_recv(stuck, buf, sizeof buf) <= 0)
                break;
        }
    });
    const auto start = std::chrono::steady_clock::now();
    send_gets(stuck, 200);
    const int reader = connect_peer();
    pump_listed(); // the stuck peer's requests, until its connection goes
    send_gets(reader, 1);
    // Accepting the second client, reading its request and answering may take several rounds, so
    // the pump is repeated until an answer can be read, at most 10 times.
    for (int i = 0; i < 10 && !readable_within(reader, 0); ++i)
        pump_listed(200);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Has to come before the join, as the watchdog otherwise goes on until its peer's connection
    // ends.
    done = true;
    watchdog.join();

    EXPECT_LT(elapsed, std::chrono::seconds(5));
    EXPECT_TRUE(readable_within(reader, 1000)) << "the second client got no answer";
    Bytes answer(65536);
    const ssize_t n = vl_net_recv(reader, answer.data(), answer.size());
    ASSERT_GT(n, 0);
    answer.resize(size_t(n));
    PduPtr response = decode(answer);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->command, SNMP_MSG_RESPONSE);
    // The stuck peer still has unread answers in its buffer, so its connection shows as ended only
    // after these have been read.
    EXPECT_TRUE(ended(stuck, 2000)) << "the peer that reads nothing kept its connection";
}

// Connections past VARLUNE_DS_LIB_STREAM_MAX_CONNECTIONS are accepted and
// closed at once, with a log line; the ones inside the bound are served.
TEST_F(TcpServer, ConnectionsPastTheBoundAreRefused) {
    struct Restore {
        ~Restore() {
            varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_STREAM_MAX_CONNECTIONS, 0);
        }
    } restore;
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_STREAM_MAX_CONNECTIONS, 2);
    const int first = connect_peer();
    const int second = connect_peer();
    // Two rounds leave room for each to accept just one of the waiting connections. Both must be
    // in before the third client connects, or it could be counted inside the bound.
    pump_listed();
    pump_listed();
    std::string text;
    // The connect itself succeeds, because the system completes it before the server accepts. The
    // refusal shows only later, as the end of the stream.
    const int third = connect_peer();
    {
        vltest::CaptureFd err(2);
        pump_listed();
        text = err.text();
    }
    EXPECT_THAT(text, HasSubstr("refused connection from TCP: [127.0.0.1]:"));
    EXPECT_THAT(text, HasSubstr("2 connections already open"));
    EXPECT_TRUE(ended(third, 2000));
    // The two early connections are used after the refusal, which shows that turning one client
    // away leaves the others working.
    for (int peer : {first, second}) {
        send_gets(peer, 1);
        for (int i = 0; i < 5 && !readable_within(peer, 0); ++i)
            pump_listed(200);
        EXPECT_TRUE(readable_within(peer, 1000));
    }
    // The third connection is not among the connects, so a refused one is not announced to the
    // callback.
    EXPECT_EQ(std::count(answerer.operations.begin(), answerer.operations.end(),
                         VARLUNE_CALLBACK_OP_CONNECT),
              2);
}

TEST(StreamServer, AcceptedConnectionBecomesASession) {
    const uint16_t port = free_tcp_port();
    CallbackLog log;
    ListedSession server = listening_session(tcp_peer(port), &CallbackLog::record, &log);
    ASSERT_NE(server.get(), nullptr);
    EXPECT_TRUE(
        (snmp_sess_transport(snmp_sess_pointer(server.get()))->flags & TRANSPORT_FLAG_LISTEN) != 0);

    const int peer = connect_tcp(port);
    ASSERT_GE(peer, 0);
    pump_listed();
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].operation, VARLUNE_CALLBACK_OP_CONNECT);
    varlune_session *accepted = log.calls[0].session;
    // The connect is reported with the new session, not with the listening one that received the
    // callback setting.
    ASSERT_NE(accepted, server.get());
    snmp_sess_handle *h = snmp_sess_pointer(accepted);
    ASSERT_NE(h, nullptr);
    // The lookup gives the handle back, so the new session is in the library's list and
    // pump_listed will read it.
    EXPECT_EQ(snmp_sess_session_lookup(h), h);
    // The new transport must not carry the listening flag, which would make the engine take its
    // data for further connections.
    EXPECT_EQ(snmp_sess_transport(h)->flags & TRANSPORT_FLAG_LISTEN, 0u);

    PduPtr get(request_pdu(SNMP_MSG_GET, {kSysDescr}, SNMP_VERSION_2c));
    const Bytes message = encode(get.get());
    ASSERT_EQ(vl_net_sendto(peer, message.data(), message.size(), nullptr, 0),
              ssize_t(message.size()));
    pump_listed();
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[1].operation, VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE);
    EXPECT_EQ(log.calls[1].session, accepted);
    EXPECT_EQ(log.calls[1].command, SNMP_MSG_GET);
    vl_net_close(peer);
    snmp_close(accepted);
}

// ---- A callback that closes its own session ----
//
// The engine goes on after the callback returns; the closed session's
// memory must stay valid until then, and nothing more may be done for it.
// (Under the sanitizer build a read of freed memory fails these at once.)

struct Closer {
    // Counts and records each call before it closes the session, and closes on one chosen
    // operation. It lives outside the session, so it stays usable after the close.
    int calls = 0;
    std::vector<int> operations;
    int close_on = VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE;

    static int callback(int operation, varlune_session *session, int, varlune_pdu *, void *magic) {
        auto *c = static_cast<Closer *>(magic);
        ++c->calls;
        c->operations.push_back(operation);
        if (operation == c->close_on) {
            // The session must not be touched after this, and the return value below does not
            // depend on it.
            EXPECT_EQ(snmp_close(session), 1);
        }
        return 1;
    }
};

TEST(CloseFromCallback, OnTimeOutWithMoreRequestsExpiring) {
    ClockScope clock;
    RawSocket agent;
    varlune_session record;
    const std::string address = udp_peer(agent.port());
    client_record(&record, address, SNMP_VERSION_2c, 0, 1000000);
    Closer closer;
    closer.close_on = VARLUNE_CALLBACK_OP_TIMED_OUT;
    record.callback = &Closer::callback;
    record.callback_magic = &closer;
    // The callback closes this session during snmp_timeout, so `s` must not be used or closed
    // after that call.
    varlune_session *s = snmp_open(&record);
    ASSERT_NE(s, nullptr);
    // Two requests that expire together, and one with its own callback that
    // hears of the close.
    CallbackLog own;
    for (int i = 0; i < 2; ++i)
        ASSERT_NE(snmp_send(s, request_pdu(SNMP_MSG_GET, {kSysDescr})), 0);
    ASSERT_NE(
        snmp_async_send(s, request_pdu(SNMP_MSG_GET, {kSysDescr}), &CallbackLog::record, &own), 0);
    FakeClock::advance(1000001);
    snmp_timeout();
    // Two requests with this callback expire in the same pass, but the close on the first means
    // that the second is not reported. The request with its own callback still hears of its end,
    // exactly once.
    EXPECT_EQ(closer.calls, 1);
    EXPECT_EQ(varlune_session_list_head(), nullptr);
    ASSERT_EQ(own.calls.size(), 1u);
    EXPECT_EQ(own.calls[0].operation, VARLUNE_CALLBACK_OP_TIMED_OUT);
    snmp_timeout(); // nothing is left to time out
    EXPECT_EQ(closer.calls, 1);
}

TEST(CloseFromCallback, OnAReceivedResponse) {
    RawSocket agent;
    varlune_session record;
    const std::string address = udp_peer(agent.port());
    client_record(&record, address, SNMP_VERSION_2c, 0, 1000000);
    Closer closer;
    record.callback = &Closer::callback;
    record.callback_magic = &closer;
    varlune_session *s = snmp_open(&record);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(snmp_send(s, request_pdu(SNMP_MSG_GET, {kSysDescr})), 0);
    // The second request is still waiting when the answer to the first closes the session, so the
    // close has to discard it. The single call expected below shows that this is not reported to
    // the closing callback.
    ASSERT_NE(snmp_send(s, request_pdu(SNMP_MSG_GET, {kSysDescr})), 0);
    sockaddr_in client{};
    const Bytes first = agent.receive(2000, &client);
    agent.receive();
    agent.send_to(client, response_to(first));
    pump_listed();
    EXPECT_EQ(closer.calls, 1);
    EXPECT_EQ(varlune_session_list_head(), nullptr);
}

// A server connection whose peer sent two requests in one write: the
// callback closes the session on the first, and the second is not handed
// to a closed session.
TEST(CloseFromCallback, WhileAStreamIsRead) {
    const uint16_t port = free_tcp_port();
    Closer closer;
    closer.close_on = VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE;
    ListedSession server = listening_session(tcp_peer(port), &Closer::callback, &closer);
    ASSERT_NE(server.get(), nullptr);

    const int peer = connect_tcp(port);
    ASSERT_GE(peer, 0);
    pump_listed(); // the accept
    // The accept alone must not close the session, or there would be no connection left to carry
    // the two requests.
    ASSERT_EQ(closer.operations, std::vector<int>{VARLUNE_CALLBACK_OP_CONNECT});

    PduPtr get(request_pdu(SNMP_MSG_GET, {kSysDescr}, SNMP_VERSION_2c));
    Bytes two = encode(get.get());
    // A separate copy is the source, because inserting a vector's own range into itself is not
    // allowed once it has to grow.
    const Bytes one = two;
    two.insert(two.end(), one.begin(), one.end());
    ASSERT_EQ(vl_net_sendto(peer, two.data(), two.size(), nullptr, 0), ssize_t(two.size()));
    pump_listed();
    // Neither a second message nor a disconnect may follow the first message, although the rest of
    // the data had already arrived.
    EXPECT_EQ(closer.operations, (std::vector<int>{VARLUNE_CALLBACK_OP_CONNECT,
                                                   VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE}));
    // Only the listening session is left.
    snmp_sess_handle *head = varlune_session_list_head();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->session, server.get());
    EXPECT_EQ(head->next, nullptr);
    vl_net_close(peer);
}

} // namespace
