// The send engine, the request list, retransmission and the select
// preparation, against a bare UDP socket that plays the agent. Time is the
// fake clock: nothing here waits for a time-out to pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/engine_test_support.h"

namespace {

using namespace enginetest;

// The clock and the agent socket are members, so they outlive the handles that a test body opens.
// A handle can therefore still use both while it is being closed.
class Send : public ::testing::Test {
  protected:
    ClockScope clock;
    RawSocket agent;

    // Opens a handle aimed at the agent socket. The time-out is in microseconds, so the default is
    // one second with two retries. EXPECT rather than ASSERT is used because a function that
    // returns a value cannot use ASSERT.
    HandlePtr open(int32_t version = SNMP_VERSION_2c, int32_t retries = 2,
                   int32_t timeout = 1000000) {
        HandlePtr h = open_handle(udp_peer(agent.port()), version, retries, timeout);
        EXPECT_NE(h, nullptr);
        return h;
    }
    // Gives the tests a view of the request list, so that they can check which records are queued
    // without waiting for an answer.
    static snmp_session_internals *internals(snmp_sess_handle *h) { return h->internals; }
};

// A version is needed from the session or the PDU, and when both name one they must agree. Neither
// set, or 2c against 1, is refused with SNMPERR_BAD_VERSION.
TEST_F(Send, VersionIsReconciledWithTheSession) {
    struct Case {
        int32_t session_version;
        int32_t pdu_version;
        bool sent;
    } const cases[] = {
        {SNMP_DEFAULT_VERSION, SNMP_DEFAULT_VERSION, false},
        {SNMP_VERSION_1, SNMP_DEFAULT_VERSION, true},
        {SNMP_DEFAULT_VERSION, SNMP_VERSION_2c, true},
        {SNMP_VERSION_2c, SNMP_VERSION_2c, true},
        {SNMP_VERSION_2c, SNMP_VERSION_1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.session_version << "/" << c.pdu_version);
        HandlePtr h = open(c.session_version);
        varlune_pdu *pdu = request_pdu(SNMP_MSG_GET, {kSysDescr}, c.pdu_version);
        const int reqid = snmp_sess_send(h.get(), pdu);
        if (c.sent) {
            // After a successful GET the handle owns the PDU and keeps it with the outstanding
            // request, which is why it can still be read here but must not be freed.
            EXPECT_EQ(reqid, pdu->reqid);
            PduPtr seen = decode(agent.receive());
            ASSERT_NE(seen, nullptr);
            EXPECT_EQ(seen->reqid, reqid);
            // The session's version wins when it is set; otherwise the PDU's is used. A default
            // session with a 2c PDU thus sends 2c.
            EXPECT_EQ(seen->version, c.session_version != SNMP_DEFAULT_VERSION ? c.session_version
                                                                               : c.pdu_version);
        } else {
            EXPECT_EQ(reqid, 0);
            EXPECT_EQ(snmp_sess_session(h.get())->s_snmp_errno, SNMPERR_BAD_VERSION);
            EXPECT_FALSE(agent.readable(50));
            snmp_free_pdu(pdu); // a failed send leaves the PDU with the caller
        }
    }
}

TEST_F(Send, RefusalsLeaveThePduWithTheCaller) {
    // Cleared first so that an error left by an earlier test cannot satisfy the check. With a null
    // handle there is no session to hold the code, so it is looked for in the global.
    snmp_errno = 0;
    varlune_pdu *pdu = request_pdu(SNMP_MSG_GET, {kSysDescr});
    EXPECT_EQ(snmp_sess_send(nullptr, pdu), 0);
    EXPECT_EQ(snmp_errno, SNMPERR_BAD_SESSION);

    HandlePtr h = open();
    EXPECT_EQ(snmp_sess_send(h.get(), nullptr), 0);
    EXPECT_EQ(snmp_sess_session(h.get())->s_snmp_errno, SNMPERR_NULL_PDU);

    // Over the transport's maximum: refused before anything is sent.
    snmp_sess_transport(h.get())->msg_max_size = 20;
    // The same PDU that was refused for the null handle is used again, which works only because a
    // refusal neither frees nor takes it. An encoded GET does not fit in 20 bytes.
    EXPECT_EQ(snmp_sess_send(h.get(), pdu), 0);
    EXPECT_EQ(snmp_sess_session(h.get())->s_snmp_errno, SNMPERR_TOO_LONG);
    EXPECT_FALSE(agent.readable(50));
    // No record may stay behind: it would point to a PDU that the caller still owns and frees on
    // the next line.
    EXPECT_EQ(internals(h.get())->requests, nullptr);
    snmp_free_pdu(pdu);
}

TEST_F(Send, TransportFailureIsASendtoError) {
    HandlePtr h = open();
    varlune_transport *t = snmp_sess_transport(h.get());
    const int saved = t->sock;
    // An invalid descriptor makes the transport's send fail while the session itself stays intact.
    t->sock = -1;
    varlune_pdu *pdu = request_pdu(SNMP_MSG_GET, {kSysDescr});
    EXPECT_EQ(snmp_sess_send(h.get(), pdu), 0);
    EXPECT_EQ(snmp_sess_session(h.get())->s_snmp_errno, SNMPERR_BAD_SENDTO);
    EXPECT_EQ(internals(h.get())->requests, nullptr);
    // The real descriptor goes back so that closing the handle also closes the socket.
    t->sock = saved;
    snmp_free_pdu(pdu);
}

// Traps and responses are finished once they are sent, so the library frees the PDU at once
// instead of queueing it for a retry.
TEST_F(Send, PdusThatExpectNoAnswerAreFreedAndKeepNoRecord) {
    // Under the sanitizer a PDU left behind shows as a leak, one freed twice
    // as a double free: the library takes every one of these.
    struct Case {
        int command;
        int32_t reqid;
    } const cases[] = {{SNMP_MSG_TRAP2, 4711}, {SNMP_MSG_RESPONSE, 0}, {SNMP_MSG_RESPONSE, 9}};
    HandlePtr h = open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        varlune_pdu *pdu = request_pdu(c.command, {kSysDescr});
        pdu->reqid = c.reqid;
        // The flag asks for an answer on purpose: the command has to decide, and no record may
        // appear in spite of it.
        pdu->flags |= PDU_FLAG_EXPECT_RESPONSE;
        // The PDU is gone after this call, so the checks below compare with the values of the case
        // and with what the agent received.
        const int result = snmp_sess_send(h.get(), pdu);
        // A reply to a request that carried id 0 was still sent: success.
        EXPECT_EQ(result, c.reqid != 0 ? c.reqid : 1);
        EXPECT_EQ(internals(h.get())->requests, nullptr);
        PduPtr seen = decode(agent.receive());
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->command, c.command);
        EXPECT_EQ(seen->reqid, c.reqid);
    }
}

TEST_F(Send, ARequestWithIdZeroGetsAnIdItCanReport) {
    HandlePtr h = open();
    varlune_pdu *pdu = request_pdu(SNMP_MSG_GET, {kSysDescr});
    // Zero is also the return value for a failed send, so a request that kept it could not be told
    // from an error. The library has to pick a new id, and the record and the message must both
    // carry it.
    pdu->reqid = 0;
    const int reqid = snmp_sess_send(h.get(), pdu);
    ASSERT_NE(reqid, 0);
    ASSERT_NE(internals(h.get())->requests, nullptr);
    EXPECT_EQ(internals(h.get())->requests->request_id, reqid);
    PduPtr seen = decode(agent.receive());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->reqid, reqid);
}

TEST_F(Send, RequestRecordTimes) {
    struct Case {
        int32_t clock_sec, clock_usec;
        int32_t session_timeout;
        uint32_t pdu_time; // 0: no PDU time-out
        int64_t timeout;
        int32_t expire_sec, expire_usec;
    } const cases[] = {
        {10, 900000, 250000, 0, 250000, 11, 150000},
        {10, 0, 250000, 3, 3000000, 13, 0},
        {5, 999999, 1, 0, 1, 6, 0},
        // Past 2147 s the microseconds no longer fit 32 bits.
        {10, 0, 250000, 2148, 2148000000, 2158, 0},
        {10, 500, 250000, 4000000, 4000000000000, 4000010, 500},
        // An expiry past the last 32-bit second stays there.
        {10, 0, 250000, UINT32_MAX, int64_t(UINT32_MAX) * 1000000, INT32_MAX, 999999},
    };
    for (const Case &c : cases) {
        HandlePtr h = open(SNMP_VERSION_2c, 2, c.session_timeout);
        // Set after opening and before sending, because the record takes its time from the clock
        // at the send.
        FakeClock::set(c.clock_sec, c.clock_usec);
        varlune_pdu *pdu = request_pdu(SNMP_MSG_GET, {kSysDescr});
        if (c.pdu_time != 0) {
            // Without this flag the PDU's time field is not taken as a time-out and the session's
            // own value applies.
            pdu->flags |= PDU_FLAG_PDU_TIMEOUT;
            pdu->time = c.pdu_time;
        }
        int called = 0;
        // The unary plus turns the lambda into a plain function pointer, which is the type the
        // library's callback parameter needs. It counts its calls through the magic pointer.
        auto *cb = +[](int, varlune_session *, int, varlune_pdu *, void *magic) {
            ++*static_cast<int *>(magic);
            return 1;
        };
        const int reqid = snmp_sess_async_send(h.get(), pdu, cb, &called);
        ASSERT_NE(reqid, 0);
        const snmp_request_record *r = internals(h.get())->requests;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->request_id, reqid);
        // The record holds the message id as well as the request id, because a resend changes the
        // former and keeps the latter.
        EXPECT_EQ(r->message_id, pdu->msgid);
        EXPECT_EQ(r->retries, 0);
        EXPECT_EQ(r->timeout, c.timeout);
        EXPECT_EQ(r->time.sec, c.clock_sec);
        EXPECT_EQ(r->time.usec, c.clock_usec);
        EXPECT_EQ(r->expire.sec, c.expire_sec);
        EXPECT_EQ(r->expire.usec, c.expire_usec);
        EXPECT_EQ(r->cb_data, &called);
        // With one request queued, head and tail must be the same record.
        EXPECT_EQ(internals(h.get())->requestsEnd, r);
        // Not yet expired a second before its time.
        FakeClock::set(c.expire_sec - 1, c.expire_usec);
        // For the row that ends at INT32_MAX this also shows that the clamped expiry has not
        // wrapped into the past, which would make the request look overdue.
        snmp_sess_timeout(h.get());
        EXPECT_EQ(called, 0);
        EXPECT_EQ(internals(h.get())->requests, r);
        // Takes the datagram off the socket so that it does not pile up for the next row.
        agent.receive();
    }
}

// Requests are appended at the tail in the order sent.
TEST_F(Send, RequestListKeepsSendOrder) {
    HandlePtr h = open();
    std::vector<int> sent;
    for (int i = 0; i < 3; ++i)
        sent.push_back(snmp_sess_send(h.get(), request_pdu(SNMP_MSG_GET, {kSysDescr})));
    // Walks the links from the head, so a record that is reachable only through the tail pointer
    // would be missed and the comparison would fail.
    std::vector<int> listed;
    for (const snmp_request_record *r = internals(h.get())->requests; r != nullptr; r = r->next)
        listed.push_back(r->request_id);
    EXPECT_EQ(listed, sent);
    // The tail is checked on its own because the walk does not use it, and the next append depends
    // on it.
    EXPECT_EQ(internals(h.get())->requestsEnd->request_id, sent.back());
}

// Each expiry resends under a new message id with the same request id, one
// timeout after the previous send; after the last retry the callback hears
// of the time-out and the request is gone.
TEST_F(Send, RetransmissionScheduleAndFinalTimeout) {
    // Zero retries means one send and then the time-out; in general there are retries + 1 sends.
    // The values cover no resend, a few and several.
    for (int32_t retries : {0, 2, 5}) {
        SCOPED_TRACE(retries);
        const int32_t timeout = 1000000;
        HandlePtr h = open(SNMP_VERSION_2c, retries, timeout);
        CallbackLog log;
        FakeClock::set(100, 0);
        const int reqid = snmp_sess_async_send(h.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}),
                                               &CallbackLog::record, &log);
        ASSERT_NE(reqid, 0);
        std::vector<int64_t> send_times{FakeClock::micros()};
        std::vector<int32_t> msgids;
        {
            PduPtr first = decode(agent.receive());
            ASSERT_NE(first, nullptr);
            msgids.push_back(first->msgid);
        }
        // Step the clock in 100 ms strides; an expiry equal to the clock is
        // not yet due, so resends come one stride after each timeout.
        for (int step = 0; step < (retries + 2) * 12 && log.calls.empty(); ++step) {
            // Each send takes eleven strides to expire, so two retries need 33 strides. The limit
            // of (2 + 2) * 12 = 48 leaves room, yet still ends the loop if the callback is never
            // called.
            FakeClock::advance(100000);
            snmp_sess_timeout(h.get());
            // Polls without waiting, since a stride that causes no resend is the normal case.
            if (agent.readable(0)) {
                PduPtr again = decode(agent.receive());
                ASSERT_NE(again, nullptr);
                EXPECT_EQ(again->reqid, reqid);
                send_times.push_back(FakeClock::micros());
                msgids.push_back(internals(h.get())->requests->message_id);
            }
        }
        // Must hold before the intervals are computed, so that a missing or an extra resend is
        // reported as such.
        ASSERT_EQ(send_times.size(), size_t(retries + 1));
        for (size_t i = 1; i < send_times.size(); ++i)
            EXPECT_EQ(send_times[i] - send_times[i - 1], timeout + 100000);
        for (size_t i = 1; i < msgids.size(); ++i)
            EXPECT_NE(msgids[i], msgids[i - 1]);
        // Exactly one call: the resends are silent, and the callback hears only of the final
        // time-out.
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_EQ(log.calls[0].operation, VARLUNE_CALLBACK_OP_TIMED_OUT);
        EXPECT_EQ(log.calls[0].reqid, reqid);
        EXPECT_EQ(log.calls[0].session, snmp_sess_session(h.get()));
        // The last send also gets its full time-out before the request is given up.
        EXPECT_EQ(FakeClock::micros() - send_times.back(), timeout + 100000);
        EXPECT_EQ(internals(h.get())->requests, nullptr);
        // The tail has to be cleared with the head; otherwise the next append would go through a
        // pointer to a freed record.
        EXPECT_EQ(internals(h.get())->requestsEnd, nullptr);
    }
}

TEST_F(Send, ExpiryEqualToNowIsNotYetDue) {
    // No retries, so the first expiry calls the callback directly and the result does not depend
    // on a resend.
    HandlePtr h = open(SNMP_VERSION_2c, 0, 500000);
    CallbackLog log;
    snmp_sess_async_send(h.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}), &CallbackLog::record,
                         &log);
    FakeClock::advance(500000);
    snmp_sess_timeout(h.get());
    EXPECT_TRUE(log.calls.empty());
    // One microsecond past the expiry is enough, which shows that the comparison is strict.
    FakeClock::advance(1);
    snmp_sess_timeout(h.get());
    EXPECT_EQ(log.calls.size(), 1u);
}

// Without a callback of its own a request's time-out goes to the session's.
TEST_F(Send, TimeoutFallsBackToTheSessionCallback) {
    HandlePtr h = open(SNMP_VERSION_2c, 0, 1000);
    CallbackLog log;
    snmp_sess_session(h.get())->callback = &CallbackLog::record;
    snmp_sess_session(h.get())->callback_magic = &log;
    // Sent without a callback, so the record has none of its own to call.
    snmp_sess_send(h.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}));
    FakeClock::advance(2000);
    snmp_sess_timeout(h.get());
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].operation, VARLUNE_CALLBACK_OP_TIMED_OUT);
}

TEST_F(Send, FailedResendStaysQueuedWithItsCountRaised) {
    HandlePtr h = open(SNMP_VERSION_2c, 3, 1000);
    snmp_sess_send(h.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}));
    // The first message is taken off the socket so that the check at the end can only see a
    // resend.
    agent.receive();
    varlune_transport *t = snmp_sess_transport(h.get());
    const int saved = t->sock;
    // Makes the resend fail, although the request still has retries left.
    t->sock = -1;
    FakeClock::advance(2000);
    snmp_sess_timeout(h.get());
    const snmp_request_record *r = internals(h.get())->requests;
    // The record must survive the failed resend, because the test goes on to use the same pointer
    // after the next time-out run.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->retries, 1);
    t->sock = saved;
    // The clock has not moved since the failure, yet the request is resent. The failed attempt
    // therefore did not push the expiry forward, though it did use up one retry.
    snmp_sess_timeout(h.get());
    EXPECT_EQ(r->retries, 2);
    EXPECT_TRUE(agent.readable(1000));
}

// Adds nothing to the Send fixture; it groups the select tests under a name of their own.
class SelectPrepare : public Send {};

// The wait is the smaller of the caller's and the time until the earliest expiry. A blocking
// caller's time-out is ignored, so {0, 500000} becomes {2, 0}. With nothing pending, block is set
// to 1 and the time-out is left as it was.
TEST_F(SelectPrepare, WaitFollowsTheEarliestRequest) {
    struct Case {
        const char *what;
        bool request;
        int64_t due_in_us; // from now, when there is a request
        int block_in;
        struct timeval timeout_in;
        int block_out;
        struct timeval timeout_out;
    } const cases[] = {
        {"nothing pending", false, 0, 0, {7, 7}, 1, {7, 7}},
        {"overdue request", true, -300000, 1, {0, 0}, 0, {0, 0}},
        {"caller waits less", true, 2000000, 0, {0, 500000}, 0, {0, 500000}},
        {"blocking caller", true, 2000000, 1, {0, 500000}, 0, {2, 0}},
        {"request sooner", true, 250000, 0, {3, 0}, 0, {0, 250000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The session time-out doubles as the time until the request is due, because the fake
        // clock stands still after the send. Overdue rows use 1000 microseconds instead.
        HandlePtr h = open(SNMP_VERSION_2c, 1, c.due_in_us > 0 ? int32_t(c.due_in_us) : 1000);
        if (c.request) {
            snmp_sess_send(h.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}));
            agent.receive();
            // For -300000 the clock moves on by 301000. With the time-out of 1000 the request is
            // then exactly 300000 microseconds late, and the wait must be clamped to zero and not
            // go negative.
            if (c.due_in_us < 0)
                FakeClock::advance(-c.due_in_us + 1000);
        }
        int numfds = 0;
        int block = c.block_in;
        struct timeval timeout = c.timeout_in;
        varlune_large_fd_set set;
        varlune_large_fd_set_init(&set, FD_SETSIZE);
        EXPECT_EQ(snmp_sess_select_prepare(h.get(), &numfds, &set, &timeout, &block, 0), 1);
        const int sock = snmp_sess_transport(h.get())->sock;
        // select takes the highest descriptor plus one, so a single session gives its socket plus
        // one.
        EXPECT_EQ(numfds, sock + 1);
        EXPECT_TRUE(varlune_large_fd_is_set(sock, &set));
        EXPECT_EQ(block, c.block_out);
        EXPECT_EQ(timeout.tv_sec, c.timeout_out.tv_sec);
        EXPECT_EQ(timeout.tv_usec, c.timeout_out.tv_usec);
        // The large set holds memory of its own, so each one that is initialised needs this
        // cleanup.
        varlune_large_fd_set_cleanup(&set);
    }
}

// The request is due in five seconds and the alarm in two. The shorter wait may appear only when
// the option is on and the caller has not passed SNMP_SELECT_NOALARMS.
TEST_F(SelectPrepare, AlarmsCountOnlyWhenTheLoopRunsThem) {
    HandlePtr h = open(SNMP_VERSION_2c, 1, 5000000);
    snmp_sess_send(h.get(), request_pdu(SNMP_MSG_GET, {kSysDescr}));
    const uint32_t alarm = snmp_alarm_register(
        2, 0, [](uint32_t, void *) {}, nullptr);
    ASSERT_NE(alarm, 0u);
    struct Case {
        bool loop_runs_alarms;
        int flags;
        time_t wait;
    } const cases[] = {{false, 0, 5}, {true, 0, 2}, {true, SNMP_SELECT_NOALARMS, 5}};
    for (const Case &c : cases) {
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_ALARM_DONT_USE_SIG,
                               c.loop_runs_alarms ? 1 : 0);
        int numfds = 0;
        // Starts as blocking in each row so that the zero-valued time-out below is not taken as
        // the caller's own limit.
        int block = 1;
        struct timeval timeout {};
        snmp_sess_select_info_flags(h.get(), &numfds, nullptr, &timeout, &block, c.flags);
        EXPECT_EQ(block, 0);
        EXPECT_EQ(timeout.tv_sec, c.wait);
        EXPECT_EQ(timeout.tv_usec, 0);
    }
    // The option and the alarm are global to the library, so both are undone here to keep later
    // tests from seeing them.
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_ALARM_DONT_USE_SIG, 0);
    snmp_alarm_unregister(alarm);
}

TEST_F(SelectPrepare, SessionWithoutSocketIsClosed) {
    // One record opens both sessions, so they differ only in the socket that is broken next.
    varlune_session record;
    const std::string address = udp_peer(agent.port());
    client_record(&record, address, SNMP_VERSION_2c, 0, 1000);
    varlune_session *dead = snmp_open(&record);
    varlune_session *alive = snmp_open(&record);
    ASSERT_NE(dead, nullptr);
    ASSERT_NE(alive, nullptr);
    varlune_transport *t = snmp_sess_transport(snmp_sess_pointer(dead));
    // The descriptor is closed before the field is overwritten, since afterwards nothing would
    // know its number.
    close(t->sock);
    t->sock = -1;
    int numfds = 0;
    int block = 0;
    struct timeval timeout {};
    fd_set set;
    FD_ZERO(&set);
    snmp_select_info(&numfds, &set, &timeout, &block);
    // The lookup finds no handle for the dead session: preparing the select closed it. Its pointer
    // must not be used or closed again, so only the other session is closed at the end.
    EXPECT_EQ(snmp_sess_pointer(dead), nullptr);
    snmp_sess_handle *h = snmp_sess_pointer(alive);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(FD_ISSET(snmp_sess_transport(h)->sock, &set));
    // The remaining session has no request pending, so the select may block although the caller
    // passed 0.
    EXPECT_EQ(block, 1);
    snmp_close(alive);
}

// A session's own build hooks replace the message builder.
TEST(SendHooks, BuildHooksProduceTheMessage) {
    // Each round passes exactly one of the two hooks: the first fills the buffer it is given, the
    // second may replace the buffer with a larger one.
    RawSocket agent;
    struct Case {
        bool growing;
    } const cases[] = {{false}, {true}};
    for (const Case &c : cases) {
        varlune_session record;
        const std::string address = udp_peer(agent.port());
        client_record(&record, address, SNMP_VERSION_2c, 0, 1000);
        snmp_build_hook build = [](varlune_session *, varlune_pdu *, u_char *buffer,
                                   size_t *length) {
            std::memcpy(buffer, "fixed", 5);
            *length = 5;
            return 0;
        };
        // The hook hands back three values: the buffer, which may have moved, its allocated size
        // of 5000, and the 3000 bytes in use. Only the used bytes may be sent.
        snmp_realloc_build_hook grow = [](varlune_session *, varlune_pdu *, u_char **buffer,
                                          size_t *size, size_t *used) {
            // More than the first block holds.
            *buffer = static_cast<u_char *>(varlune_realloc(*buffer, 5000));
            *size = 5000;
            std::memset(*buffer, 'g', 3000);
            *used = 3000;
            return 0;
        };
        ListedSession s(snmp_open_ex(&record, nullptr, nullptr, nullptr,
                                     c.growing ? nullptr : build, c.growing ? grow : nullptr,
                                     nullptr));
        ASSERT_NE(s.get(), nullptr);
        ASSERT_NE(snmp_send(s.get(), request_pdu(SNMP_MSG_GET, {kSysDescr})), 0);
        // The datagram must equal the hook's output byte for byte, which shows that no encoded PDU
        // was sent in its place or added to it.
        const Bytes got = agent.receive();
        if (c.growing)
            EXPECT_EQ(got, Bytes(3000, 'g'));
        else
            EXPECT_EQ(got, (Bytes{'f', 'i', 'x', 'e', 'd'}));
    }
}

// The hook returns -1 and sets no error code, so the library has to supply one itself and the
// caller does not see a failure without a reason.
TEST(SendHooks, FailedBuildWithoutCodeReportsBuildError) {
    RawSocket agent;
    varlune_session record;
    const std::string address = udp_peer(agent.port());
    client_record(&record, address, SNMP_VERSION_2c, 0, 1000);
    ListedSession s(snmp_open_ex(
        &record, nullptr, nullptr, nullptr,
        [](varlune_session *, varlune_pdu *, u_char *, size_t *) { return -1; }, nullptr, nullptr));
    ASSERT_NE(s.get(), nullptr);
    varlune_pdu *pdu = request_pdu(SNMP_MSG_GET, {kSysDescr});
    EXPECT_EQ(snmp_send(s.get(), pdu), 0);
    EXPECT_EQ(s->s_snmp_errno, SNMPERR_BAD_ASN1_BUILD);
    EXPECT_FALSE(agent.readable(50));
    // A failed build counts as a failed send, so the PDU still belongs to the caller.
    snmp_free_pdu(pdu);
}

} // namespace
