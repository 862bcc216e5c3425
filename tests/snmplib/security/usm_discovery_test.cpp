// USM and the session: the protocols and master keys a new session gets,
// the discovery probe and what a discovery learns (against a stand-in agent
// on loopback that answers as RFC 3414 says an agent does), its failures,
// and the REPORTs our own agent-side session sends for refused messages.
#include "net.h"
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <varlune/default_store.h>
#include <varlune/snmp_api.h>
#include <varlune/transport.h>

#include "engine/engine_test_support.h"
#include "test_support.h"
#include "security/usm_test_support.h"

namespace {

using sectest::bytes;
using namespace usmtest;

// The stand-in agent runs beside the library's thread and must not call
// into it: it reads and writes BER by hand.

const bytes remote_engine = engine_id_of("stand-in-agent");

// What an agent answers to a discovery probe: a REPORT naming its engine
// ID, boots and time, carrying usmStatsUnknownEngineIDs.0. With `response`
// a RESPONSE without an engine ID comes back instead.
bytes answer_to_probe(int32_t msgid, int32_t reqid, bool response) {
    const bytes engine = response ? bytes{} : remote_engine;
    const bytes counter_oid = {0x2b, 0x06, 0x01, 0x06, 0x03, 0x0f, 0x01, 0x01, 0x04, 0x00};
    const bytes varbinds =
        response ? tlv(ASN_SEQUENCE, {})
                 : tlv(ASN_SEQUENCE, tlv(ASN_SEQUENCE, cat({tlv(ASN_OBJECT_ID, counter_oid),
                                                            tlv(ASN_COUNTER, bytes{0x01})})));
    const bytes pdu = tlv(response ? SNMP_MSG_RESPONSE : SNMP_MSG_REPORT,
                          cat({integer(reqid), integer(0), integer(0), varbinds}));
    const bytes scoped =
        tlv(ASN_SEQUENCE, cat({tlv(ASN_OCTET_STR, engine), tlv(ASN_OCTET_STR, {}), pdu}));
    const bytes params =
        tlv(ASN_OCTET_STR,
            tlv(ASN_SEQUENCE,
                cat({tlv(ASN_OCTET_STR, engine), integer(7), integer(1234), tlv(ASN_OCTET_STR, {}),
                     tlv(ASN_OCTET_STR, {}), tlv(ASN_OCTET_STR, {})})));
    const bytes global =
        tlv(ASN_SEQUENCE,
            cat({integer(msgid), integer(1472), tlv(ASN_OCTET_STR, bytes{0x00}), integer(3)}));
    return tlv(ASN_SEQUENCE, cat({integer(3), global, params, scoped}));
}

// Answers one probe, then stops; joins on destruction.
class StandInAgent {
  public:
    explicit StandInAgent(bool answer_with_response = false) {
        worker_ = std::thread([this, answer_with_response] {
            sockaddr_in from{};
            const bytes probe = socket_.receive(5000, &from);
            int32_t msgid = 0, reqid = 0;
            if (probe.empty() || !ids_of(probe, msgid, reqid))
                return;
            got_probe_ = true;
            socket_.send_to(from, answer_to_probe(msgid, reqid, answer_with_response));
        });
    }
    ~StandInAgent() { worker_.join(); }
    uint16_t port() const { return socket_.port(); }
    bool got_probe() const { return got_probe_; }

  private:
    enginetest::RawSocket socket_;
    std::atomic<bool> got_probe_{false};
    std::thread worker_;
};

using enginetest::HandlePtr;

class UsmSession : public UsmWorld {
  protected:
    void SetUp() override {
        UsmWorld::SetUp();
        if (find_sec_mod(SNMP_SEC_MODEL_USM) == nullptr)
            init_usm();
        usm_post_premib_setup(0, 0, nullptr, nullptr);
        snmp_clear_statistics();
        u_char ku[32];
        size_t ku_len = sizeof ku;
        ASSERT_EQ(0, generate_Ku(usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN,
                                 reinterpret_cast<const u_char *>("maplesyrup"), 10, ku, &ku_len));
        ku_.assign(ku, ku + ku_len);
    }
    void TearDown() override {
        deinit_usm_post_config(0, 0, nullptr, nullptr);
        UsmWorld::TearDown();
    }

    // A manager's authNoPriv session to the port.
    HandlePtr manager(uint16_t port, int32_t timeout_us = 2000000) {
        peer_ = "udp:127.0.0.1:" + std::to_string(port);
        varlune_session record;
        snmp_sess_init(&record);
        record.peername = peer_.data();
        record.version = SNMP_VERSION_3;
        record.retries = 0;
        record.timeout = timeout_us;
        record.securityName = const_cast<char *>("md5user");
        record.securityNameLen = 7;
        record.securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
        record.securityModel = SNMP_SEC_MODEL_USM;
        record.securityAuthProto = const_cast<oid *>(usmHMACMD5AuthProtocol);
        record.securityAuthProtoLen = VARLUNE_USM_PROTO_OID_LEN;
        std::memcpy(record.securityAuthKey, ku_.data(), ku_.size());
        record.securityAuthKeyLen = ku_.size();
        return HandlePtr(snmp_sess_open(&record));
    }

    bytes ku_;
    std::string peer_;
};

TEST_F(UsmSession, PrepareGivesProtocolsAndMasterKeys) {
    struct {
        const char *what;
        int which;
        const char *value;
        int32_t rc;
        bool keys;
        const char *detail;
    } cases[] = {
        {"no defaults", -1, nullptr, 0, false, nullptr},
        {"defPassphrase", VARLUNE_DS_LIB_PASSPHRASE, "maplesyrup", 0, true, nullptr},
        {"bad defAuthMasterKey", VARLUNE_DS_LIB_AUTHMASTERKEY, "0xzz", 5, false,
         "error parsing authentication master key"},
        {"bad defPrivMasterKey", VARLUNE_DS_LIB_PRIVMASTERKEY, "nothex", 5, false,
         "error parsing encryption master key"},
        {"short defAuthPassphrase", VARLUNE_DS_LIB_AUTHPASSPHRASE, "short", 5, false,
         "Error generating a key (Ku) from the supplied authentication pass phrase."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.which >= 0)
            varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, c.which, c.value);
        varlune_session from{};
        varlune_session to{};
        EXPECT_EQ(c.rc, usm_session_prepare(&from, &to));
        if (c.rc == 0) {
            EXPECT_EQ(0, snmp_oid_compare(to.securityAuthProto, to.securityAuthProtoLen,
                                          usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN));
            EXPECT_EQ(0, snmp_oid_compare(to.securityPrivProto, to.securityPrivProtoLen,
                                          usmDESPrivProtocol, VARLUNE_USM_PROTO_OID_LEN));
            if (c.keys) {
                EXPECT_EQ(ku_, bytes(to.securityAuthKey, to.securityAuthKey + 16));
                EXPECT_EQ(ku_, bytes(to.securityPrivKey, to.securityPrivKey + 16));
            } else {
                EXPECT_EQ(0u, to.securityAuthKeyLen);
                EXPECT_EQ(0u, to.securityPrivKeyLen);
            }
        } else {
            EXPECT_NE(nullptr, std::strstr(snmp_api_errstring(SNMPERR_GENERR), c.detail));
        }
        varlune_free(to.securityAuthProto);
        varlune_free(to.securityPrivProto);
        if (c.which >= 0)
            varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, c.which, nullptr);
    }

    // A caller's own protocol and key are kept.
    varlune_session from{};
    from.securityAuthProto = const_cast<oid *>(usmHMACSHA1AuthProtocol);
    from.securityAuthProtoLen = VARLUNE_USM_PROTO_OID_LEN;
    from.securityAuthKeyLen = 16;
    varlune_session to{};
    std::memset(to.securityAuthKey, 0x61, 16);
    to.securityAuthKeyLen = 16;
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PASSPHRASE, "maplesyrup");
    EXPECT_EQ(0, usm_session_prepare(&from, &to));
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PASSPHRASE, nullptr);
    EXPECT_EQ(0, snmp_oid_compare(to.securityAuthProto, to.securityAuthProtoLen,
                                  usmHMACSHA1AuthProtocol, VARLUNE_USM_PROTO_OID_LEN));
    EXPECT_EQ(bytes(16, 0x61), bytes(to.securityAuthKey, to.securityAuthKey + 16));
    varlune_free(to.securityAuthProto);
    varlune_free(to.securityPrivProto);
}

TEST_F(UsmSession, ProbeIsAnEmptyUnauthenticatedGet) {
    varlune_pdu *probe = nullptr;
    ASSERT_EQ(0, usm_build_probe_pdu(&probe));
    ASSERT_NE(nullptr, probe);
    EXPECT_EQ(SNMP_MSG_GET, probe->command);
    EXPECT_EQ(SNMP_VERSION_3, probe->version);
    EXPECT_EQ(SNMP_SEC_LEVEL_NOAUTH, probe->securityLevel);
    EXPECT_EQ(SNMP_SEC_MODEL_USM, probe->securityModel);
    EXPECT_STREQ("", probe->securityName);
    EXPECT_EQ(0u, probe->securityNameLen);
    EXPECT_EQ(0u, probe->securityEngineIDLen);
    EXPECT_EQ(nullptr, probe->variables);
    snmp_free_pdu(probe);
    // The nameless user answers for "": no user is added.
    for (const usm_user *u = usm_get_userList(); u != nullptr; u = u->next)
        EXPECT_STRNE("", u->name);

    // Without the nameless user the probe brings its own empty user.
    deinit_usm_post_config(0, 0, nullptr, nullptr);
    ASSERT_EQ(0, usm_build_probe_pdu(&probe));
    snmp_free_pdu(probe);
    const usm_user *made = usm_get_user(nullptr, 0, "");
    ASSERT_NE(nullptr, made);
    EXPECT_STREQ("", made->name);
    EXPECT_EQ(0u, made->engineIDLen);
    EXPECT_EQ(0, snmp_oid_compare(made->authProtocol, made->authProtocolLen, usmNoAuthProtocol,
                                  VARLUNE_USM_PROTO_OID_LEN));
    EXPECT_EQ(0, made->userStatus);
}

TEST_F(UsmSession, DiscoveryLearnsTheEngineThenTheUserIsMade) {
    for (const bool configured_times : {false, true}) {
        SCOPED_TRACE(configured_times ? "boots and time configured" : "plain");
        lcd_clear_cache();
        clear_user_list();
        StandInAgent agent;
        HandlePtr handle = manager(agent.port());
        ASSERT_NE(nullptr, handle);
        varlune_session *session = snmp_sess_session(handle.get());
        if (configured_times) {
            session->engineBoots = 3;
            session->engineTime = 99;
        }
        EXPECT_EQ(0, usm_discover_engine_id(handle.get(), session));
        EXPECT_TRUE(agent.got_probe());
        EXPECT_EQ(remote_engine, bytes(session->securityEngineID,
                                       session->securityEngineID + session->securityEngineIDLen));
        EXPECT_EQ(0, session->s_snmp_errno);
        EXPECT_NE(0u, session->flags & SNMP_FLAGS_DONT_PROBE);

        const auto len = static_cast<uint32_t>(remote_engine.size());
        uint32_t boots = 0, time = 0;
        ASSERT_EQ(0, lcd_get_enginetime(remote_engine.data(), len, &boots, &time, 1));
        if (configured_times) {
            EXPECT_EQ(3u, boots); // stored as authenticated values
            EXPECT_EQ(99u, time);
        } else {
            EXPECT_EQ(0u, boots); // the REPORT's values are not authenticated
            ASSERT_EQ(0, lcd_get_enginetime(remote_engine.data(), len, &boots, &time, 0));
            EXPECT_EQ(7u, boots);
            EXPECT_EQ(1234u, time);
        }

        EXPECT_EQ(0, usm_after_discovery(handle.get(), session));
        const usm_user *user = usm_get_user(remote_engine.data(), remote_engine.size(), "md5user");
        ASSERT_NE(nullptr, user);
        EXPECT_EQ(localised_key("maplesyrup", remote_engine),
                  bytes(user->authKey, user->authKey + user->authKeyLen));
    }
}

TEST_F(UsmSession, FailedDiscoveryLeavesTheSessionToTryAgain) {
    {
        enginetest::RawSocket silent;
        HandlePtr handle = manager(silent.port(), 20000);
        ASSERT_NE(nullptr, handle);
        varlune_session *session = snmp_sess_session(handle.get());
        EXPECT_EQ(5, usm_discover_engine_id(handle.get(), session));
        EXPECT_EQ(0u, session->securityEngineIDLen);
        EXPECT_EQ(0u, session->flags & SNMP_FLAGS_DONT_PROBE);
        EXPECT_EQ(SNMPERR_TIMEOUT, session->s_snmp_errno);
    }
    {
        StandInAgent agent(true);
        HandlePtr handle = manager(agent.port());
        ASSERT_NE(nullptr, handle);
        varlune_session *session = snmp_sess_session(handle.get());
        EXPECT_EQ(5, usm_discover_engine_id(handle.get(), session));
        EXPECT_EQ(0u, session->securityEngineIDLen);
        EXPECT_EQ(SNMPERR_INVALID_MSG, session->s_snmp_errno);
    }
}

// ---- REPORTs from our agent side ----

struct call_log {
    std::vector<int> operations;
    std::vector<int32_t> errors_seen;
    static int record(int operation, varlune_session *session, int, varlune_pdu *, void *magic) {
        auto *log = static_cast<call_log *>(magic);
        log->operations.push_back(operation);
        log->errors_seen.push_back(session->s_snmp_errno);
        return 1;
    }
};

bytes scoped_request(const bytes &engine, u_char command) {
    const bytes name = {0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00};
    const bytes pdu = tlv(
        command, cat({integer(4242), integer(0), integer(0),
                      tlv(ASN_SEQUENCE,
                          tlv(ASN_SEQUENCE, cat({tlv(ASN_OBJECT_ID, name), bytes{0x05, 0x00}})))}));
    return tlv(ASN_SEQUENCE, cat({tlv(ASN_OCTET_STR, engine), tlv(ASN_OCTET_STR, {}), pdu}));
}

// The usmStats counter a REPORT carries (its sub-identifier), 0 for none.
int report_counter(const bytes &m) {
    const bytes prefix = {0x06, 0x0a, 0x2b, 0x06, 0x01, 0x06, 0x03, 0x0f, 0x01, 0x01};
    if (std::find(m.begin(), m.end(), SNMP_MSG_REPORT) == m.end())
        return 0;
    auto at = std::search(m.begin(), m.end(), prefix.begin(), prefix.end());
    return at == m.end() || at + long(prefix.size()) >= m.end() ? 0 : *(at + long(prefix.size()));
}

class UsmReports : public UsmSession {
  protected:
    void SetUp() override {
        UsmSession::SetUp();
        varlune_session record;
        snmp_sess_init(&record);
        record.version = SNMP_VERSION_3;
        record.isAuthoritative = 1;
        record.callback = call_log::record;
        record.callback_magic = &log;
        varlune_transport *t = varlune_tdomain_transport("udp:127.0.0.1:0", 1, "udp");
        ASSERT_NE(nullptr, t);
        handle.reset(snmp_sess_add(&record, t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr));
        ASSERT_NE(nullptr, handle);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ASSERT_EQ(0, vl_net_getsockname(snmp_sess_transport(handle.get())->sock,
                                        reinterpret_cast<sockaddr *>(&a), &len));
        agent_port = ntohs(a.sin_port);
    }
    void TearDown() override {
        handle.reset();
        UsmSession::TearDown();
    }

    // Sends the message to our agent session, lets it read, and returns
    // what came back (empty: nothing within a short wait).
    bytes exchange(const bytes &msg) {
        peer.send_to(enginetest::loopback(agent_port), msg);
        vl_pollfd p = vl_net_pollfd(snmp_sess_transport(handle.get())->sock, POLLIN);
        if (vl_net_poll(&p, 1, 2000) <= 0)
            return {};
        fd_set set;
        FD_ZERO(&set);
        FD_SET(p.fd, &set);
        snmp_sess_read(handle.get(), &set);
        return peer.receive(200);
    }

    call_log log;
    HandlePtr handle;
    uint16_t agent_port = 0;
    enginetest::RawSocket peer;
};

TEST_F(UsmReports, RefusedRequestsAreAnsweredWithTheirCounter) {
    const bytes get = scoped_request(local, SNMP_MSG_GET);

    // An unknown user: usmStatsUnknownUserNames (3), at noAuthNoPriv.
    const bytes unknown = exchange(generate_forward(local, "nobody", 1, nullptr, 1472, get).msg);
    ASSERT_EQ(1u, snmp_get_statistic(STAT_USMSTATSUNKNOWNUSERNAMES));
    ASSERT_FALSE(unknown.empty());
    EXPECT_EQ(3, report_counter(unknown));

    // A discovery probe: usmStatsUnknownEngineIDs (4), naming our engine.
    const bytes probe =
        generate_forward({}, "", 1, nullptr, 1472, scoped_request({}, SNMP_MSG_GET)).msg;
    const bytes discovered = exchange(probe);
    EXPECT_EQ(4, report_counter(discovered));
    EXPECT_NE(discovered.end(),
              std::search(discovered.begin(), discovered.end(), local.begin(), local.end()));

    // A message replayed after the window: usmStatsNotInTimeWindows (2),
    // signed at authNoPriv so that the manager may believe its times.
    const bytes signed_get = generate_forward(local, "md5user", 2, nullptr, 1472, get).msg;
    advance(151);
    const bytes late = exchange(signed_get);
    EXPECT_EQ(2, report_counter(late));
    ASSERT_FALSE(late.empty());
    bytes check = late;
    varlune_session manager_role{};
    EXPECT_EQ(0, process(check, 2, &manager_role, 0).rc);

    // A changed digest: the application hears of it once, with
    // SNMPERR_USM_AUTHENTICATIONFAILURE as the
    // session's error while it does, then usmStatsWrongDigests (5) goes out.
    bytes tampered = generate_forward(local, "md5user", 2, nullptr, 1472, get).msg;
    {
        bytes zeroed = tampered;
        process(zeroed, 2, nullptr);
        auto at = std::mismatch(zeroed.begin(), zeroed.end(), tampered.begin()).first;
        tampered[size_t(at - zeroed.begin())] ^= 0x80;
    }
    vltest::CaptureFd err(2);
    const bytes wrong = exchange(tampered);
    err.stop();
    EXPECT_EQ(5, report_counter(wrong));
    ASSERT_EQ(1u, log.operations.size());
    EXPECT_EQ(VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE, log.operations[0]);
    EXPECT_EQ(SNMPERR_USM_AUTHENTICATIONFAILURE, log.errors_seen[0]);
}

// Who hears of a wrong digest: only the engine a request or inform was
// addressed to, so that an agent can send its authenticationFailure
// notification. Nothing that could be taken for an answer reaches a
// callback: not on a manager's session, and never a RESPONSE or REPORT.
// The session's own error is what it was before, and the state is gone.
TEST_F(UsmSession, WrongDigestReachesOnlyTheAddressedEngine) {
    struct {
        const char *what;
        u_char role;
        int command;
        bool reportable;
        bool heard;
    } const cases[] = {
        {"agent, GET", 1, SNMP_MSG_GET, true, true},
        {"notification receiver, INFORM", 2, SNMP_MSG_INFORM, true, true},
        {"notification receiver, TRAP2", 2, SNMP_MSG_TRAP2, false, false},
        {"manager, GET", 0, SNMP_MSG_GET, true, false},
        {"manager, RESPONSE", 0, SNMP_MSG_RESPONSE, false, false},
        {"manager, REPORT", 0, SNMP_MSG_REPORT, false, false},
        {"agent, RESPONSE", 1, SNMP_MSG_RESPONSE, false, false},
        {"agent, REPORT", 1, SNMP_MSG_REPORT, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        call_log log;
        varlune_session session{};
        session.isAuthoritative = c.role;
        session.callback = call_log::record;
        session.callback_magic = &log;
        session.s_snmp_errno = -7;
        varlune_pdu *pdu = snmp_pdu_create(c.command);
        pdu->version = SNMP_VERSION_3;
        if (c.reportable)
            pdu->flags |= PDU_FLAG_REPORTABLE;
        if (c.command == SNMP_MSG_RESPONSE || c.command == SNMP_MSG_REPORT)
            pdu->flags |= PDU_FLAG_RESPONSE;
        pdu->security_state = usm_state_reference_new();
        usm_report_error(nullptr, nullptr, &session, SNMPERR_USM_AUTHENTICATIONFAILURE, pdu);
        EXPECT_EQ(nullptr, pdu->security_state);
        EXPECT_EQ(-7, session.s_snmp_errno);
        if (c.heard) {
            ASSERT_EQ(1u, log.operations.size());
            EXPECT_EQ(SNMPERR_USM_AUTHENTICATIONFAILURE, log.errors_seen[0]);
        } else {
            EXPECT_TRUE(log.operations.empty());
        }
        snmp_free_pdu(pdu);
    }
}

// An RFC 5343 context engine ID probe at authNoPriv: answered, signed for
// its user, only when it proves itself. A forger without the key gets the
// wrong-digest REPORT and nothing else: no RESPONSE signed with the user's
// key around the forger's msgID and request id.
TEST_F(UsmReports, ProbeIsAnsweredOnlyAfterItsChecks) {
    const bytes probe_context = {0x80, 0x00, 0x00, 0x00, 0x06};
    const bytes engine_id0 = {0x2b, 0x06, 0x01, 0x06, 0x03, 0x0a, 0x02, 0x01, 0x01, 0x00};
    const bytes scoped = scoped_with(probe_context, SNMP_MSG_GET, 5150, engine_id0, {0x05, 0x00});
    const bytes genuine = generate_forward(local, "md5user", 2, nullptr, 1472, scoped).msg;
    ASSERT_FALSE(genuine.empty());

    vltest::CaptureFd err(2);
    const bytes refused = exchange(zero_digest(genuine));
    err.stop();
    EXPECT_EQ(SNMP_MSG_REPORT, command_of(refused));
    EXPECT_EQ(5, report_counter(refused));
    EXPECT_TRUE(peer.receive(300).empty()) << "more than the REPORT came back";

    const bytes answered = exchange(genuine);
    ASSERT_FALSE(answered.empty());
    bytes check = answered;
    varlune_session manager_role{};
    // Signed with the user's key, for the probe's request id.
    EXPECT_EQ(0, process(check, 2, &manager_role, 0).rc);
    int32_t msgid = 0, reqid = 0;
    ASSERT_TRUE(ids_of(answered, msgid, reqid));
    EXPECT_EQ(5150, reqid);
    EXPECT_EQ(SNMP_MSG_RESPONSE, command_of(answered));
    EXPECT_NE(answered.end(),
              std::search(answered.begin() + 20, answered.end(), local.begin(), local.end()));
}

// The security state of a request the callback does not take is released
// once the callback returns: on every request, not only on traps. One the
// callback takes (clearing the PDU's pointer) is left to it.
TEST_F(UsmReports, RequestStateIsReleasedUnlessTheCallbackTakesIt) {
    static int frees = 0;
    static void *taken = nullptr;
    frees = 0;
    sec_mod_definition *usm = find_sec_mod(SNMP_SEC_MODEL_USM);
    ASSERT_NE(nullptr, usm);
    const auto real_free = usm->state_ref_free;
    usm->state_ref_free = [](void *state) {
        ++frees;
        usm_free_state_reference(state);
    };
    const bytes get = scoped_request(local, SNMP_MSG_GET);
    const bytes inform = scoped_request(local, SNMP_MSG_INFORM);
    for (const bytes &scoped : {get, inform, get}) {
        const bytes msg = generate_forward(local, "md5user", 2, nullptr, 1472, scoped).msg;
        exchange(msg);
    }
    EXPECT_EQ(3u, log.operations.size());
    EXPECT_EQ(3, frees);

    snmp_sess_session(handle.get())->callback = [](int, varlune_session *, int, varlune_pdu *pdu,
                                                   void *) {
        taken = pdu->security_state;
        pdu->security_state = nullptr;
        return 1;
    };
    exchange(generate_forward(local, "md5user", 2, nullptr, 1472, get).msg);
    EXPECT_EQ(3, frees);
    ASSERT_NE(nullptr, taken);
    usm_free_state_reference(taken);
    usm->state_ref_free = real_free;
}

// A request for an engine ID that is not the agent's own (here one it had
// before, whose users are still there) gets usmStatsUnknownEngineIDs, and
// the REPORT names the agent's real engine ID.
TEST_F(UsmReports, RequestForAnotherEngineGetsUnknownEngineID) {
    const bytes old_engine = engine_id_of("old-identity");
    add_user({"olduser",
              old_engine,
              usmHMACMD5AuthProtocol,
              usmNoPrivProtocol,
              localised_key("maplesyrup", old_engine),
              {}});
    ASSERT_EQ(0, lcd_set_enginetime(old_engine.data(), old_engine.size(), 1, 0, 0));
    const bytes msg = generate_forward(old_engine, "olduser", 2, nullptr, 1472,
                                       scoped_request(old_engine, SNMP_MSG_GET))
                          .msg;
    const bytes report = exchange(msg);
    EXPECT_EQ(4, report_counter(report));
    EXPECT_EQ(1u, snmp_get_statistic(STAT_USMSTATSUNKNOWNENGINEIDS));
    EXPECT_NE(report.end(), std::search(report.begin(), report.end(), local.begin(), local.end()));
    EXPECT_TRUE(log.operations.empty());
}

TEST_F(UsmReports, SomeFailuresGetNoReport) {
    // A TRAP2 expects no answer, whatever went wrong.
    const bytes trap = scoped_request(local, SNMP_MSG_TRAP2);
    EXPECT_TRUE(
        exchange(generate_forward(local, "nobody", 1, nullptr, 1472, trap, false).msg).empty());
    EXPECT_EQ(1u, snmp_get_statistic(STAT_USMSTATSUNKNOWNUSERNAMES));

    // A parse error (SNMPERR_USM_PARSEERROR) is never reported.
    const bytes get = scoped_request(local, SNMP_MSG_GET);
    EXPECT_TRUE(
        exchange(generate_forward(local, std::string(33, 'x'), 1, nullptr, 1472, get).msg).empty());
    EXPECT_EQ(1u, snmp_get_statistic(STAT_SNMPINASNPARSEERRS));
    EXPECT_TRUE(log.operations.empty());
}

} // namespace
