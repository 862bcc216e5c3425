// Request dispatch end to end inside one process: a UDP server session on
// loopback answers with handle_snmp_packet, a client session of the library
// asks, and a small fixture module answers.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/int64.h>
#include <varlune/mib.h>
#include <varlune/oid.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/transport.h>

#include "engine/pdu_test_support.h"
#include "engine/transport_test_support.h"
#include "fixture_module.h"
#include "loopback_support.h"
#include "mib_modules_internal.h"
#include "test_support.h"

namespace {

using namespace vlfixture;

// ---- the harness -------------------------------------------------------------

using vlloop::Answer;

// Gives a test a freshly started agent with the fixture module registered. Client and agent share
// one process and its select loop, so the agent answers while that loop is being run, by pump() or
// by the wait inside ask(). A test that sends by itself has to call pump() before it looks for a
// result.
class Dispatch : public vlloop::LoopbackTest {
  protected:
    void SetUp() override {
        init_agent("dispatch_test");
        ASSERT_TRUE(vlfixture::register_module());
        open_agent();
    }
    void TearDown() override {
        // The limit sits in the default store, which outlasts the fixture. Tests here set it to
        // 40, -1, 250 and others; 0 brings back the default that GetbulkLimits counts on in its
        // first case.
        varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_MAX_GETBULKRESPONSES, 0);
        close_agent();
    }

    // Caps what the agent's side may send, not what the client accepts. It changes the transport
    // of the open server session, so it has to come after open_agent() and holds until that
    // session closes or the next call.
    void limit_server_messages(size_t max) {
        snmp_sess_transport(snmp_sess_pointer(server_))->msg_max_size = max;
    }

    // Runs the select loop of every session for a while.
    static void pump(int milliseconds) {
        // One round waits 10 ms at the most, so pump(200) makes 20 rounds and ends earlier when
        // traffic cuts the waits short. The division drops the rest: under 10 ms there is no round
        // at all.
        for (int i = 0; i < milliseconds / 10; ++i) {
            int numfds = 0, block = 0;
            fd_set set;
            FD_ZERO(&set);
            struct timeval tv {
                0, 10000
            };
            snmp_select_info(&numfds, &set, &tv, &block);
            // select gets a time of its own, so whatever snmp_select_info leaves in tv can't
            // lengthen or shorten a round.
            struct timeval wait {
                0, 10000
            };
            if (select(numfds, &set, nullptr, nullptr, &wait) > 0)
                snmp_read(&set);
        }
    }

    // Sends one request and waits for its answer (none within 0.3 s: not
    // answered).
    Answer ask(int version, int command, const std::vector<Oid> &names,
               std::vector<int32_t> values = {}, int32_t non_repeaters = 0,
               int32_t max_repetitions = 0) {
        // Requests that expect an answer go through vlloop::ask, which does the waiting. A TRAP2
        // is sent and pumped here instead, and the Answer returned is the untouched default, so
        // the caller learns from the agent's counters what became of it.
        vlloop::Client client;
        client.version = version;
        varlune_pdu *pdu =
            vlloop::integer_pdu(command, names, values, non_repeaters, max_repetitions);
        if (command != SNMP_MSG_TRAP2)
            return vlloop::ask(peer_, client, pdu);
        // Nothing waits for a TRAP2: the agent gets a moment to answer all the
        // same, and an answer would be counted as unknown.
        Answer a;
        varlune_session *session = vlloop::open_client(peer_, client);
        if (session == nullptr) {
            snmp_free_pdu(pdu);
            return a;
        }
        // A return of 0 means that the library didn't take the PDU, and it is still the caller's
        // to free. After any other return it belongs to the library, and freeing it here would
        // free it twice.
        if (snmp_send(session, pdu) == 0)
            snmp_free_pdu(pdu);
        pump(200);
        snmp_close(session);
        return a;
    }
};

TEST_F(Dispatch, ExceptionsAndSnmpV1Mapping) {
    struct Case {
        const char *what;
        int version, command;
        std::vector<Oid> names;
        // The numbers are the protocol's: 2 is noSuchName, 5 is genErr. SNMPv2c reports a missing
        // object in the varbind's type and leaves both fields 0. SNMPv1 has no such types, so the
        // whole request fails and the index, counted from 1, points at the varbind at fault.
        int errstat, errindex;
        Oid name; // of the last varbind answered
        u_char type;
    };
    const Oid outside = {1, 3, 6, 1, 4, 1, 99998, 1};
    const Oid wrong = under({1, 9, 0});
    const Oid last = under({10});
    // Pairs of cases differ in one thing. GETNEXT from .1.1.0 gives the Counter64 at .1.2.0 to
    // SNMPv2c but .1.3.0 to SNMPv1, which has no such type. In the two-name SNMPv1 cases the first
    // name is good and the second isn't, hence index 2, and the asked name comes back with a NULL
    // value.
    const Case cases[] = {
        {"outside every registration",
         SNMP_VERSION_2c,
         SNMP_MSG_GET,
         {outside},
         0,
         0,
         outside,
         SNMP_NOSUCHOBJECT},
        {"wrong instance",
         SNMP_VERSION_2c,
         SNMP_MSG_GET,
         {wrong},
         0,
         0,
         wrong,
         SNMP_NOSUCHINSTANCE},
        {"past the last registration",
         SNMP_VERSION_2c,
         SNMP_MSG_GETNEXT,
         {last},
         0,
         0,
         last,
         SNMP_ENDOFMIBVIEW},
        {"v1 missing instance",
         SNMP_VERSION_1,
         SNMP_MSG_GET,
         {under({1, 1, 0}), wrong},
         2,
         2,
         wrong,
         ASN_NULL},
        {"v1 past the end",
         SNMP_VERSION_1,
         SNMP_MSG_GETNEXT,
         {under({1, 1, 0}), last},
         2,
         2,
         last,
         ASN_NULL},
        {"v1 never sees Counter64 (GET)",
         SNMP_VERSION_1,
         SNMP_MSG_GET,
         {under({1, 2, 0})},
         2,
         1,
         under({1, 2, 0}),
         ASN_NULL},
        {"v1 GETNEXT steps over Counter64",
         SNMP_VERSION_1,
         SNMP_MSG_GETNEXT,
         {under({1, 1, 0})},
         0,
         0,
         under({1, 3, 0}),
         ASN_INTEGER},
        {"v2c GETNEXT gives Counter64",
         SNMP_VERSION_2c,
         SNMP_MSG_GETNEXT,
         {under({1, 1, 0})},
         0,
         0,
         under({1, 2, 0}),
         ASN_COUNTER64},
        {"a handler's -1 is genErr",
         SNMP_VERSION_2c,
         SNMP_MSG_GET,
         {under({9, 0})},
         5,
         0,
         under({9, 0}),
         ASN_NULL},
        {"an answer before the name asked moves on",
         SNMP_VERSION_2c,
         SNMP_MSG_GETNEXT,
         {under({3})},
         0,
         0,
         under({4, 1, 0}),
         ASN_INTEGER},
        {"an answer past the range end moves on",
         SNMP_VERSION_2c,
         SNMP_MSG_GETNEXT,
         {under({1, 3, 0})},
         0,
         0,
         under({2, 1, 0}),
         ASN_INTEGER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = ask(c.version, c.command, c.names);
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(c.errstat, a.errstat);
        EXPECT_EQ(c.errindex, a.errindex);
        // Fatal, since back() below needs at least one varbind. The count also shows that an error
        // answer still carries all the names asked.
        ASSERT_EQ(c.names.size(), a.vbs.size());
        EXPECT_EQ(c.name, a.vbs.back().name);
        EXPECT_EQ(c.type, a.vbs.back().type);
    }
}

// The limit counts varbinds, and the agent gives whole repetitions: 100 / 20 = 5 rounds make 100
// varbinds, and 40 / 20 = 2 rounds make 40. In the last case four names are asked with no
// repetitions, so the one non-repeater is all that comes back.
TEST_F(Dispatch, GetbulkLimits) {
    struct Case {
        int responses; // maxGetbulkResponses
        int32_t non_repeaters, max_repetitions;
        size_t repeaters;
        size_t varbinds;
    };
    const Case cases[] = {
        {0, 0, 1000, 20, 100}, // default 100 responses: 5 repetitions of 20
        {40, 0, 1000, 20, 40}, // 40 responses: 2 repetitions
        {0, 1, 0, 3, 1},       // no repetitions: the non-repeater only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.varbinds);
        varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_MAX_GETBULKRESPONSES,
                           c.responses);
        std::vector<Oid> names(size_t(c.non_repeaters) + c.repeaters, kBase);
        const Answer a =
            ask(SNMP_VERSION_2c, SNMP_MSG_GETBULK, names, {}, c.non_repeaters, c.max_repetitions);
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(0, a.errstat);
        EXPECT_EQ(c.varbinds, a.vbs.size());
    }
}

// Repetitions are never more than one response can carry, however many a
// request asks for and whatever the limit configured: the agent makes room
// for each before it asks the handlers.
TEST_F(Dispatch, GetbulkRepetitionsFitInTheLargestMessage) {
    struct Case {
        const char *what;
        size_t server_max; // the largest message the agent's transport sends
        int responses;     // maxGetbulkResponses
        int32_t max_repetitions;
        // The smaller of two bounds wins. A largest message of 600 octets makes room for 100
        // repetitions and one of 6000 for 1000; a configured 5000 is above that and changes
        // nothing, while 40 is below it and is taken. The -1 sets no bound of its own.
        long repetitions; // what the agent makes room for
    };
    const Case cases[] = {
        {"no limit of its own", 600, -1, 1000, 100},
        {"a limit above what fits", 600, 5000, 1000, 100},
        {"a limit below what fits", 600, 40, 1000, 40},
        {"no limit of its own and 2^31-1 asked", 6000, -1, INT32_MAX, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        limit_server_messages(c.server_max);
        varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_MAX_GETBULKRESPONSES,
                           c.responses);
        snmp_enable_stderrlog();
        debug_register_tokens("snmp_agent");
        snmp_set_do_debugging(1);
        std::string trace;
        Answer a;
        {
            vltest::CaptureFd err(2);
            // The number of varbinds answered wouldn't show how many the agent made room for
            // before it cut the response to size. The agent's debug line does, so the check reads
            // that line instead of the answer.
            a = ask(SNMP_VERSION_2c, SNMP_MSG_GETBULK, {kBase}, {}, 0, c.max_repetitions);
            trace = err.text();
        }
        snmp_set_do_debugging(0);
        EXPECT_TRUE(a.answered);
        // The text after the number matters: the comma keeps M = 100 from matching M = 1000, and
        // the newline does the same for R = 1.
        EXPECT_NE(trace.find("GETBULK N = 0, M = " + std::to_string(c.repetitions) + ", R = 1\n"),
                  std::string::npos)
            << trace.substr(0, 2000);
    }
}

// A negative limit in the configuration is taken, and said to be read as
// what fits in one message.
TEST_F(Dispatch, NegativeGetbulkResponsesDirectiveIsWarnedOf) {
    struct Case {
        const char *line;
        int stored;
        const char *said; // on standard error
    };
    // The order of the cases counts. The line with "many" must leave the stored value alone, and
    // the 250 expected there is the one the case before it put in.
    const Case cases[] = {
        {"maxGetbulkResponses -1", -1,
         "maxGetbulkResponses below 0 is read as the most that fit in one message"},
        {"maxGetbulkResponses 250", 250, nullptr},
        {"maxGetbulkResponses many", 250, "Bad integer value"},
    };
    snmp_enable_stderrlog();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::string said;
        {
            vltest::CaptureFd err(2);
            // Expected to be 0 for the line with the bad integer too: the complaint shows up on
            // standard error, not in the return value.
            EXPECT_EQ(0, snmp_config(c.line, VARLUNE_CONFIG_PHASE_NORMAL));
            said = err.text();
        }
        EXPECT_EQ(c.stored, varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID,
                                               VARLUNE_DS_AGENT_MAX_GETBULKRESPONSES));
        if (c.said != nullptr) {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        } else {
            // A good value must pass in silence. Any output at all fails the case, not just one of
            // the two known messages.
            EXPECT_EQ("", said);
        }
    }
}

TEST_F(Dispatch, ResponsesTooLongForTheTransport) {
    limit_server_messages(400);
    // The statistics run on across tests in the process, so the checks below compare with these
    // starting values and not with fixed numbers.
    const uint32_t toobigs = snmp_get_statistic(STAT_SNMPOUTTOOBIGS);
    const uint32_t out = snmp_get_statistic(STAT_SNMPOUTPKTS);
    const uint32_t responses = snmp_get_statistic(STAT_SNMPOUTGETRESPONSES);

    // GET and GETNEXT: tooBig, index 0, no varbinds.
    for (int command : {SNMP_MSG_GET, SNMP_MSG_GETNEXT}) {
        // Both commands lead to the same object, GET by its instance .8.0 and GETNEXT from .8 just
        // before it. Its value doesn't fit in 400 octets, but an error answer without varbinds
        // does.
        const Answer a =
            ask(SNMP_VERSION_2c, command, {command == SNMP_MSG_GET ? under({8, 0}) : under({8})});
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(SNMP_ERR_TOOBIG, a.errstat);
        EXPECT_EQ(0, a.errindex);
        EXPECT_TRUE(a.vbs.empty());
    }
    EXPECT_EQ(toobigs + 2, snmp_get_statistic(STAT_SNMPOUTTOOBIGS));

    // GETBULK: fewer varbinds, no error.
    const Answer bulk = ask(SNMP_VERSION_2c, SNMP_MSG_GETBULK, {under({6})}, {}, 0, 2);
    ASSERT_TRUE(bulk.answered);
    EXPECT_EQ(0, bulk.errstat);
    ASSERT_EQ(1u, bulk.vbs.size());
    EXPECT_EQ(under({6, 1, 0}), bulk.vbs[0].name);
    // Three answers so far: two tooBig and the shortened GETBULK. All of them count as packets and
    // as responses sent.
    EXPECT_EQ(out + 3, snmp_get_statistic(STAT_SNMPOUTPKTS));
    EXPECT_EQ(responses + 3, snmp_get_statistic(STAT_SNMPOUTGETRESPONSES));

    // Nothing fits: nothing sent, nothing counted as sent.
    limit_server_messages(20);
    // With 20 octets even the empty tooBig answer is too long, so the client waits in vain and
    // both counters stay at 3 above the start.
    EXPECT_FALSE(ask(SNMP_VERSION_2c, SNMP_MSG_GET, {under({1, 1, 0})}).answered);
    EXPECT_EQ(out + 3, snmp_get_statistic(STAT_SNMPOUTPKTS));
    EXPECT_EQ(responses + 3, snmp_get_statistic(STAT_SNMPOUTGETRESPONSES));
}

TEST_F(Dispatch, WithoutAccessControlNobodyIsAnswered) {
    listen_access(false);
    EXPECT_FALSE(ask(SNMP_VERSION_2c, SNMP_MSG_GET, {under({1, 1, 0})}).answered);
    EXPECT_FALSE(ask(SNMP_VERSION_1, SNMP_MSG_GET, {under({1, 1, 0})}).answered);
    // The same GET succeeds once somebody answers the access checks again. Without this step the
    // silence above could come from a broken server just as well.
    listen_access(true);
    EXPECT_TRUE(ask(SNMP_VERSION_2c, SNMP_MSG_GET, {under({1, 1, 0})}).answered);
}

// Raw messages that the library's own sessions would never build: each
// malformed one is one parse error and gets no answer.
TEST_F(Dispatch, MalformedRequestsAreCountedOnceAndNotAnswered) {
    using namespace pdutest;
    const Bytes name_asked = varbind(oid_element({1, 3, 6, 1, 2, 1, 1, 1, 0}), tlv(ASN_NULL, {}));
    // Builds a whole community message around one varbind, with request id 7 and the community
    // "p". Version and PDU tag are free, so it can make pairs that a session of the library would
    // refuse to send.
    auto message = [&](int32_t version, u_char command) {
        return tlv(ASN_SEQUENCE, cat({int_element(version), tlv(ASN_OCTET_STR, {'p'}),
                                      request_pdu(command, 7, {name_asked})}));
    };
    struct Case {
        const char *what;
        Bytes message;
        bool answered;
        uint32_t parse_errors;
    };
    // The two controls tie the refusals to their cause: GetBulk is a parse error under version 1
    // but answered under 2c, and version 1 is answered with GetNext. The truncated PDU has correct
    // lengths; its 3 octets hold just one INTEGER, the request id, and the fields that must follow
    // are missing.
    const Case cases[] = {
        {"SNMPv1 carrying GetBulk", message(SNMP_VERSION_1, SNMP_MSG_GETBULK), false, 1},
        {"a PDU tag of no request", message(SNMP_VERSION_2c, 0xA9), false, 1},
        {"a truncated PDU",
         tlv(ASN_SEQUENCE, cat({int_element(SNMP_VERSION_2c), tlv(ASN_OCTET_STR, {'p'}),
                                Bytes{SNMP_MSG_GET, 0x03, 0x02, 0x01, 0x01}})),
         false, 1},
        {"SNMPv2c GetBulk (control)", message(SNMP_VERSION_2c, SNMP_MSG_GETBULK), true, 0},
        {"SNMPv1 GetNext (control)", message(SNMP_VERSION_1, SNMP_MSG_GETNEXT), true, 0},
    };
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in agent{};
    agent.sin_family = AF_INET;
    agent.sin_port = htons(port_);
    agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t before = snmp_get_statistic(STAT_SNMPINASNPARSEERRS);
        vltest::CaptureFd err(2);
        ASSERT_EQ(sendto(sock, c.message.data(), c.message.size(), 0,
                         reinterpret_cast<const sockaddr *>(&agent), sizeof agent),
                  ssize_t(c.message.size()));
        // The agent runs in this process, so it can't read the message or answer it until the loop
        // is pumped.
        pump(100);
        u_char reply[2048];
        // Doesn't block: with no reply waiting recv returns -1, which counts as not answered. The
        // reply of one case is read before the next is sent, so the two can't be mixed up.
        const ssize_t n = recv(sock, reply, sizeof reply, MSG_DONTWAIT);
        EXPECT_EQ(c.answered, n > 0);
        EXPECT_EQ(c.parse_errors, snmp_get_statistic(STAT_SNMPINASNPARSEERRS) - before);
    }
    close(sock);
}

// Without anyone listening on an access check, the engine itself answers
// no: here without the daemon's access module, so nothing but the engine
// decides.
TEST_F(Dispatch, AccessChecksNobodyListensOnLetNobodyIn) {
    // Starts the agent a second time, now without vacm_conf. The exclude list has to be there
    // before init_agent reads it, and it is reset right after so that it doesn't reach later
    // tests.
    close_agent();
    varlune::agent::reset_module_lists_for_tests();
    mib_init_list_add("-vacm_conf");
    init_agent("dispatch_test");
    varlune::agent::reset_module_lists_for_tests();
    // One object, .1.1.0 = 42: what the checks let through is all there is.
    auto one_object = [](varlune_mib_handler *, varlune_handler_registration *,
                         varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
        static int32_t value = 42;
        const Oid instance = under({1, 1, 0});
        for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
            varlune_varbind *vb = r->requestvb;
            const int cmp =
                snmp_oid_compare(vb->name, vb->name_length, instance.data(), instance.size());
            // GET wants the exact name. GETNEXT takes .1.1.0 from any name before it, and from
            // .1.1.0 itself just when the search is inclusive. A request that fits neither is left
            // untouched, which tells the agent to look further.
            if ((reqinfo->mode == MODE_GET && cmp == 0) ||
                (reqinfo->mode == MODE_GETNEXT && (cmp < 0 || (cmp == 0 && r->inclusive)))) {
                snmp_set_var_objid(vb, instance.data(), instance.size());
                snmp_set_var_typed_value(vb, ASN_INTEGER, &value, sizeof value);
            }
        }
        return 0;
    };
    const Oid root = under({1});
    ASSERT_EQ(0, varlune_register_handler(varlune_registration_create(
                     "one_object", varlune_handler_create("one_object", one_object), root.data(),
                     root.size(), REG_READ_ONLY)));
    server_ = listen_on_own_port();
    ASSERT_NE(server_, nullptr);
    auto allow = [](int, int, void *server_arg, void *) {
        static_cast<view_check_params *>(server_arg)->errorcode = 0;
        return 0;
    };
    const int minors[] = {SNMPD_CALLBACK_ACM_CHECK_INITIAL, SNMPD_CALLBACK_ACM_CHECK,
                          SNMPD_CALLBACK_ACM_CHECK_SUBTREE};
    // Checks the precondition of the whole table. A non-zero return means that nobody listens;
    // with another listener in place the cases without one would prove nothing.
    for (int minor : minors)
        ASSERT_NE(0, snmp_callback_available(SNMP_CALLBACK_APPLICATION, minor))
            << "nobody else listens on " << minor;

    struct Case {
        const char *what;
        std::vector<int> listening;
        int version, command;
        bool answered;
        u_char type; // of the answer
    };
    // The checks come in two stages. Without a listener on the initial one the message gets no
    // answer. With that one alone the message is accepted but the view check refuses the object:
    // GET reports it as missing, and GETNEXT finds nothing behind it.
    const Case cases[] = {
        {"nobody: SNMPv2c", {}, SNMP_VERSION_2c, SNMP_MSG_GET, false, 0},
        {"nobody: SNMPv1", {}, SNMP_VERSION_1, SNMP_MSG_GET, false, 0},
        {"nobody on the view check: GET",
         {SNMPD_CALLBACK_ACM_CHECK_INITIAL},
         SNMP_VERSION_2c,
         SNMP_MSG_GET,
         true,
         SNMP_NOSUCHOBJECT},
        // The refused answer is searched past, not found again for ever.
        {"nobody on the view checks: GETNEXT",
         {SNMPD_CALLBACK_ACM_CHECK_INITIAL},
         SNMP_VERSION_2c,
         SNMP_MSG_GETNEXT,
         true,
         SNMP_ENDOFMIBVIEW},
        {"every check listened on",
         {minors[0], minors[1], minors[2]},
         SNMP_VERSION_2c,
         SNMP_MSG_GET,
         true,
         ASN_INTEGER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int minor : c.listening)
            snmp_register_callback(SNMP_CALLBACK_APPLICATION, minor, allow, nullptr);
        const Answer a =
            ask(c.version, c.command, {c.command == SNMP_MSG_GET ? under({1, 1, 0}) : under({1})});
        // Removes the same callbacks again before anything is checked, so the next case starts
        // without listeners and a fatal check can't leave them registered.
        for (int minor : c.listening)
            snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, minor, allow, nullptr, 0);
        EXPECT_EQ(c.answered, a.answered);
        if (c.answered && a.answered) {
            ASSERT_EQ(1u, a.vbs.size());
            EXPECT_EQ(c.type, a.vbs[0].type);
        }
    }
}

// An answer the view refuses is searched past: neither an inclusive search
// nor one from a name before the one asked may find it again, pass after
// pass, while the agent answers nobody else.
TEST_F(Dispatch, RefusedAnswersAreSearchedPast) {
    // Static because a lambda without captures, the kind that can be passed as a plain function
    // pointer, can still use it. It holds one ordinary instance and the base name that .3 answers
    // with.
    static const Oid refused[] = {under({2, 1, 0}), kBase};
    auto refuse = [](int, int, void *server_arg, void *) {
        auto *p = static_cast<view_check_params *>(server_arg);
        for (const Oid &name : refused)
            if (p->name != nullptr && Oid(p->name, p->name + p->namelen) == name)
                p->errorcode = VACM_NOTINVIEW;
        return 0;
    };
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_ACM_CHECK, refuse, nullptr);
    struct Case {
        const char *what;
        Oid asked, answer;
        int32_t value;
    };
    // In the first case the search from .1.3.0 moves to .2, finds .2.1.0, is refused and goes on
    // to .2.2.0. Searching inclusively from the refused name would give .2.1.0 again. In the
    // second, going on from the refused base name would lead back to .3, so the search must leave
    // .3 and reach .4.1.0.
    const Case cases[] = {
        // .1's answer lies past its range, so .2 is searched inclusively.
        {"refused in an inclusive search", under({1, 3, 0}), under({2, 2, 0}), 200},
        // .3 answers the base name, before the name asked.
        {"refused and before the name asked", under({3}), under({4, 1, 0}), 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = ask(SNMP_VERSION_2c, SNMP_MSG_GETNEXT, {c.asked});
        ASSERT_TRUE(a.answered);
        ASSERT_EQ(1u, a.vbs.size());
        EXPECT_EQ(c.answer, a.vbs[0].name);
        EXPECT_EQ(c.value, a.vbs[0].integer);
    }
    snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_ACM_CHECK, refuse, nullptr,
                             0);
}

// A GETNEXT that starts inside a registration and finds nothing after it
// ends in endOfMibView under the name asked, not where the search stopped
// (the end of the registration's range, where its answer was moved).
TEST_F(Dispatch, EndOfMibViewKeepsTheNameAsked) {
    // Answers with the end of its own range, which is already outside it. The agent therefore
    // moves on to the next registration, and behind .20 there is none.
    auto at_its_range_end = [](varlune_mib_handler *, varlune_handler_registration *,
                               varlune_agent_request_info *, varlune_request_info *requests) {
        static int32_t value = 1;
        for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
            snmp_set_var_objid(r->requestvb, r->range_end, r->range_end_len);
            snmp_set_var_typed_value(r->requestvb, ASN_INTEGER, &value, sizeof value);
        }
        return 0;
    };
    const Oid last = under({20});
    ASSERT_EQ(0, varlune_register_handler(varlune_registration_create(
                     "last", varlune_handler_create("last", at_its_range_end), last.data(),
                     last.size(), REG_READ_ONLY)));
    // The names start at the registration's root, at an instance and deeper down. They differ in
    // length, so an answer that kept the range end or part of an earlier name would show up in the
    // comparison.
    for (const Oid &asked : {under({20}), under({20, 1, 0}), under({20, 5, 7, 9})}) {
        SCOPED_TRACE(asked.size());
        const Answer a = ask(SNMP_VERSION_2c, SNMP_MSG_GETNEXT, {asked});
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(0, a.errstat);
        ASSERT_EQ(1u, a.vbs.size());
        EXPECT_EQ(SNMP_ENDOFMIBVIEW, a.vbs[0].type);
        EXPECT_EQ(asked, a.vbs[0].name);
    }
}

TEST_F(Dispatch, NotificationsAreCountedNotAnswered) {
    // ask() reports no answer for a TRAP2 whatever the agent does, so the counter is the real
    // check for it: one TRAP2 and one INFORM make 2.
    const uint32_t before = snmp_get_statistic(STAT_SNMPUNKNOWNPDUHANDLERS);
    for (int command : {SNMP_MSG_TRAP2, SNMP_MSG_INFORM}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(ask(SNMP_VERSION_2c, command, {under({1, 1, 0})}).answered);
    }
    EXPECT_EQ(before + 2, snmp_get_statistic(STAT_SNMPUNKNOWNPDUHANDLERS));
    EXPECT_TRUE(ask(SNMP_VERSION_2c, SNMP_MSG_GET, {under({1, 1, 0})}).answered)
        << "the agent still answers";
}

TEST_F(Dispatch, SetPhases) {
    struct Case {
        const char *what;
        int version;
        std::vector<int32_t> values;
        int errstat, errindex;
        int32_t first, second; // the values afterwards
    };
    // The values 13, 14 and 15 make the fixture fail in RESERVE1, RESERVE2 and ACTION. A SET is
    // all or nothing: with {1, 15} the first variable is fine, yet it must read 100 afterwards.
    // The same 13 gives wrongValue to SNMPv2c and badValue to SNMPv1, which lacks the finer code.
    const Case cases[] = {
        {"both written", SNMP_VERSION_2c, {1, 2}, 0, 0, 1, 2},
        {"wrongValue in RESERVE1", SNMP_VERSION_2c, {13, 2}, SNMP_ERR_WRONGVALUE, 1, 100, 200},
        {"badValue for SNMPv1", SNMP_VERSION_1, {13, 2}, SNMP_ERR_BADVALUE, 1, 100, 200},
        {"RESERVE2 failure of the second",
         SNMP_VERSION_2c,
         {1, 14},
         SNMP_ERR_RESOURCEUNAVAILABLE,
         2,
         100,
         200},
        {"ACTION failure of the second",
         SNMP_VERSION_2c,
         {1, 15},
         SNMP_ERR_COMMITFAILED,
         2,
         100,
         200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, since the first one leaves 1 and 2 behind. As 100 and 200 aren't
        // among the values sent, an unchanged variable can't be taken for a written one.
        writable[1] = 100;
        writable[2] = 200;
        const Answer a =
            ask(c.version, SNMP_MSG_SET, {under({2, 1, 0}), under({2, 2, 0})}, c.values);
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(c.errstat, a.errstat);
        EXPECT_EQ(c.errindex, a.errindex);
        EXPECT_EQ(c.first, writable[1]);
        EXPECT_EQ(c.second, writable[2]);
    }
}

TEST_F(Dispatch, OldStyleWriteMethodSeesTheRequest) {
    const Answer a = ask(SNMP_VERSION_2c, SNMP_MSG_SET, {under({6, 1, 0})}, {77});
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(0, a.errstat);
    EXPECT_EQ(77, old_style_value);
    // The loop below would pass on an empty list, so this makes sure first that the write method
    // was called at all.
    ASSERT_FALSE(seen_commands.empty());
    for (int command : seen_commands)
        EXPECT_EQ(SNMP_MSG_SET, command);
    const Answer get = ask(SNMP_VERSION_2c, SNMP_MSG_GET, {under({6, 1, 0})});
    ASSERT_EQ(1u, get.vbs.size());
    EXPECT_EQ(77, get.vbs[0].integer);
}

std::vector<int> answer_order;

int record_answer(int operation, varlune_session *, int, varlune_pdu *pdu, void *magic) {
    // Counts received messages alone, so a timeout reported to the same callback isn't taken for
    // an answer. magic points to the number of the request.
    if (operation == VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE && pdu != nullptr)
        answer_order.push_back(*static_cast<int *>(magic));
    return 1;
}

// A GET that arrives while a SET waits for a delegated answer is answered
// after the SET, in arrival order.
TEST_F(Dispatch, RequestsDuringADelegatedSetWait) {
    answer_order.clear();
    varlune_session s;
    snmp_sess_init(&s);
    s.peername = const_cast<char *>(peer_.c_str());
    s.version = SNMP_VERSION_2c;
    s.community = reinterpret_cast<u_char *>(const_cast<char *>("public"));
    s.community_len = 6;
    // The timeout has to outlast the three pumps of 100 ms, or the client would give up on the
    // held SET. With no retries a second copy of a request can't get into the agent's queue and
    // upset the order.
    s.timeout = 5000000;
    s.retries = 0;
    varlune_session *client = snmp_open(&s);
    ASSERT_NE(client, nullptr);

    static int kSet = 1, kGet = 2;
    varlune_pdu *set = snmp_pdu_create(SNMP_MSG_SET);
    const Oid delegated = under({5, 0});
    int32_t v = 1;
    snmp_pdu_add_variable(set, delegated.data(), delegated.size(), ASN_INTEGER, &v, sizeof v);
    ASSERT_NE(0, snmp_async_send(client, set, record_answer, &kSet));
    pump(100);
    // Fatal, because the rest needs the SET to be inside the agent: it has reached its handler and
    // is parked there without an answer.
    ASSERT_EQ(1u, held.size()) << "the SET waits for its delegated answer";

    varlune_pdu *get = snmp_pdu_create(SNMP_MSG_GET);
    const Oid scalar = under({1, 1, 0});
    snmp_add_null_var(get, scalar.data(), scalar.size());
    ASSERT_NE(0, snmp_async_send(client, get, record_answer, &kGet));
    pump(100);
    EXPECT_TRUE(answer_order.empty()) << "nothing is answered while the SET waits";
    // An empty answer_order could also mean that the GET was lost. This shows that it has arrived
    // and stands in the queue.
    EXPECT_EQ(1, agent_session_is_queued(varlune_agent_queued_list));

    // Completes the SET; the pump after it sends that answer, lets the queued GET run and brings
    // both to the client. Afterwards the queue and the SET in progress must both be gone, or later
    // requests would go on waiting.
    answer_held();
    pump(100);
    EXPECT_EQ((std::vector<int>{kSet, kGet}), answer_order);
    EXPECT_EQ(nullptr, varlune_agent_queued_list);
    EXPECT_EQ(nullptr, varlune_processing_set);
    snmp_close(client);
}

// Internal SET phases come one PDU at a time; the state between them is
// kept per transaction, and a phase without one is a general error.
TEST_F(Dispatch, InternalSetPhasesResumeTheirTransaction) {
    // Hands one phase straight to the agent, with no session and no network. The PDU is made and
    // freed for that phase alone, so what carries over to the next can't live in it: the
    // transaction id is the link.
    auto phase = [](int command, int32_t transid) {
        varlune_pdu *pdu = snmp_pdu_create(command);
        pdu->version = SNMP_VERSION_2c;
        pdu->transid = transid;
        pdu->flags |= UCD_MSG_FLAG_ALWAYS_IN_VIEW;
        const Oid name = under({2, 1, 0});
        int32_t v = 5;
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_INTEGER, &v, sizeof v);
        handle_snmp_packet(VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE, nullptr, 0, pdu, nullptr);
        snmp_free_pdu(pdu);
    };
    set_modes.clear();
    for (int mode : {MODE_SET_RESERVE1, MODE_SET_RESERVE2, MODE_SET_ACTION, MODE_SET_COMMIT})
        phase(mode, 4711);
    EXPECT_EQ(
        (std::vector<int>{MODE_SET_RESERVE1, MODE_SET_RESERVE2, MODE_SET_ACTION, MODE_SET_COMMIT}),
        set_modes);
    EXPECT_EQ(5, writable[1]);

    const uint32_t generrs = snmp_get_statistic(STAT_SNMPOUTGENERRS);
    set_modes.clear();
    // 4712 never went through the earlier phases. The COMMIT must stop before the handler, hence
    // the empty set_modes, and show up as exactly one more general error.
    phase(MODE_SET_COMMIT, 4712);
    EXPECT_TRUE(set_modes.empty());
    EXPECT_EQ(generrs + 1, snmp_get_statistic(STAT_SNMPOUTGENERRS));
}

} // namespace
