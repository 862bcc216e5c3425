// What a manager's session does with the answers a peer sends it, when the
// peer may be anybody: only a message that proved itself answers a request,
// a wrong-digest REPORT ends the request it names and nothing else; the
// engine-time cache stays bounded; and an answer is held to the msgMaxSize
// of the one request it answers.
#include "net.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <varlune/snmp_api.h>
#include <varlune/transport.h>

#include "engine/engine_test_support.h"
#include "engine/session_handle.h"
#include "security/usm_test_support.h"
#include "test_support.h"

namespace {

using sectest::bytes;
using namespace usmtest;

const bytes kSysName = {0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00};
const bytes kWrongDigests = {0x2b, 0x06, 0x01, 0x06, 0x03, 0x0f, 0x01, 0x01, 0x05, 0x00};

bytes octet_string(const std::string &text) {
    return tlv(ASN_OCTET_STR, bytes(text.begin(), text.end()));
}

class UsmManager : public UsmWorld {
  protected:
    void SetUp() override {
        UsmWorld::SetUp();
        if (find_sec_mod(SNMP_SEC_MODEL_USM) == nullptr)
            init_usm();
        snmp_clear_statistics();
        remote_key = localised_key("maplesyrup", remote);
    }

    // A manager's authNoPriv session to the agent socket, which knows the
    // agent's engine ID already (no discovery): the session's user, with
    // the key localised to that engine, is made as it opens.
    enginetest::HandlePtr open_manager(int32_t version = SNMP_VERSION_3) {
        peer_ = "udp:127.0.0.1:" + std::to_string(agent.port());
        varlune_session record;
        snmp_sess_init(&record);
        record.peername = peer_.data();
        record.version = version;
        record.retries = 0;
        record.timeout = 10000000;
        record.securityName = const_cast<char *>("md5user");
        record.securityNameLen = 7;
        record.securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
        record.securityModel = SNMP_SEC_MODEL_USM;
        record.securityEngineID = const_cast<u_char *>(remote.data());
        record.securityEngineIDLen = remote.size();
        record.contextName = const_cast<char *>("");
        record.securityAuthProto = const_cast<oid *>(usmHMACMD5AuthProtocol);
        record.securityAuthProtoLen = VARLUNE_USM_PROTO_OID_LEN;
        u_char ku[32];
        size_t ku_len = sizeof ku;
        EXPECT_EQ(0, generate_Ku(usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN,
                                 reinterpret_cast<const u_char *>("maplesyrup"), 10, ku, &ku_len));
        std::memcpy(record.securityAuthKey, ku, ku_len);
        record.securityAuthKeyLen = ku_len;
        return enginetest::HandlePtr(snmp_sess_open(&record));
    }

    static uint16_t local_port(snmp_sess_handle *handle) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        EXPECT_EQ(0, vl_net_getsockname(snmp_sess_transport(handle)->sock,
                                        reinterpret_cast<sockaddr *>(&a), &len));
        return ntohs(a.sin_port);
    }

    // Lets the session read what is waiting for it, if anything comes.
    static void read_once(snmp_sess_handle *handle) {
        vl_pollfd p = vl_net_pollfd(snmp_sess_transport(handle)->sock, POLLIN);
        if (vl_net_poll(&p, 1, 2000) <= 0)
            return;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(p.fd, &set);
        snmp_sess_read(handle, &set);
    }

    const bytes remote = engine_id_of("remote-agent");
    bytes remote_key;
    enginetest::RawSocket agent;
    enginetest::RawSocket stranger;
    std::string peer_;
};

// What comes back for a synchronous GET, and whether it answers it. Only a
// RESPONSE signed with the user's key, under the request's msgID and from
// the agent the request went to, is the answer; a wrong-digest REPORT of
// that agent ends the request with the error it stands for. Anything else
// leaves the request waiting: the forger's values never reach it.
TEST_F(UsmManager, OnlyAProvenAnswerEndsTheRequest) {
    enum class outcome { answered, ended, waiting };
    enum class form { response, report, community };
    struct Case {
        const char *what;
        form kind;
        bool signed_right; // signed with the user's key; else zero digest
        bool other_key;    // signed, but with a key the manager lacks
        bool same_msgid;
        bool from_agent;
        outcome expected;
    } const cases[] = {
        {"genuine RESPONSE", form::response, true, false, true, true, outcome::answered},
        {"zero digest", form::response, false, false, true, true, outcome::waiting},
        {"zero digest, other port and msgID", form::response, false, false, false, false,
         outcome::waiting},
        {"another key", form::response, false, true, true, true, outcome::waiting},
        {"genuine, other port", form::response, true, false, true, false, outcome::waiting},
        {"genuine, other msgID", form::response, true, false, false, true, outcome::waiting},
        {"community RESPONSE with the request id", form::community, false, false, true, true,
         outcome::waiting},
        {"wrong-digest REPORT signed with the agent's key", form::report, false, true, true, true,
         outcome::ended},
        {"that REPORT from another port", form::report, false, true, true, false, outcome::waiting},
        {"that REPORT under another msgID", form::report, false, true, false, true,
         outcome::waiting},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lcd_clear_cache();
        // A session of no fixed version reads every version that comes; its
        // SNMPv3 request must still take no community answer.
        enginetest::HandlePtr handle =
            open_manager(c.kind == form::community ? SNMP_DEFAULT_VERSION : SNMP_VERSION_3);
        ASSERT_NE(nullptr, handle);
        synch_wait_state state{1, STAT_TIMEOUT, 0, nullptr};
        varlune_pdu *get = snmp_pdu_create(SNMP_MSG_GET);
        get->version = SNMP_VERSION_3;
        std::vector<oid> name = {1, 3, 6, 1, 2, 1, 1, 5, 0};
        snmp_add_null_var(get, name.data(), name.size());
        state.reqid = snmp_sess_async_send(handle.get(), get, snmp_synch_input, &state);
        ASSERT_NE(0, state.reqid);

        const bytes request = agent.receive();
        int32_t msgid = 0, reqid = 0;
        ASSERT_TRUE(ids_of(request, msgid, reqid));
        ASSERT_EQ(state.reqid, reqid);

        bytes answer;
        if (c.kind == form::community) {
            answer = tlv(ASN_SEQUENCE,
                         cat({integer(SNMP_VERSION_2c), octet_string("public"),
                              tlv(SNMP_MSG_RESPONSE,
                                  cat({integer(reqid), integer(0), integer(0),
                                       tlv(ASN_SEQUENCE,
                                           tlv(ASN_SEQUENCE, cat({tlv(ASN_OBJECT_ID, kSysName),
                                                                  octet_string("forged")})))}))}));
        } else {
            raw_message m;
            m.msgid = c.same_msgid ? msgid : msgid + 1;
            m.flags = SNMP_MSG_FLAG_AUTH_BIT;
            m.engine_id = remote;
            m.boots = 2;
            m.time = 20;
            if (c.signed_right)
                m.key = remote_key;
            else if (c.other_key)
                m.key = localised_key("not-the-phrase", remote);
            m.data = c.kind == form::report ? scoped_with(remote, SNMP_MSG_REPORT, reqid,
                                                          kWrongDigests, tlv(ASN_COUNTER, {0x01}))
                                            : scoped_with(remote, SNMP_MSG_RESPONSE, reqid,
                                                          kSysName, octet_string("forged"));
            answer = m.build();
        }
        const uint32_t wrong_digests = snmp_get_statistic(STAT_USMSTATSWRONGDIGESTS);
        (c.from_agent ? agent : stranger)
            .send_to(enginetest::loopback(local_port(handle.get())), answer);
        vltest::CaptureFd err(2);
        read_once(handle.get());
        err.stop();

        varlune_session *session = snmp_sess_session(handle.get());
        switch (c.expected) {
        case outcome::answered:
            EXPECT_EQ(0, state.waiting);
            EXPECT_EQ(STAT_SUCCESS, state.status);
            ASSERT_NE(nullptr, state.pdu);
            ASSERT_NE(nullptr, state.pdu->variables);
            EXPECT_EQ("forged",
                      std::string(reinterpret_cast<char *>(state.pdu->variables->val.string),
                                  state.pdu->variables->val_len));
            break;
        case outcome::ended:
            EXPECT_EQ(0, state.waiting);
            EXPECT_EQ(STAT_ERROR, state.status);
            EXPECT_EQ(nullptr, state.pdu);
            EXPECT_EQ(SNMPERR_AUTHENTICATION_FAILURE, session->s_snmp_errno);
            break;
        case outcome::waiting:
            EXPECT_EQ(1, state.waiting);
            EXPECT_EQ(STAT_TIMEOUT, state.status);
            EXPECT_EQ(nullptr, state.pdu);
            break;
        }
        if (c.kind != form::community && !c.signed_right && c.same_msgid) {
            EXPECT_EQ(wrong_digests + 1, snmp_get_statistic(STAT_USMSTATSWRONGDIGESTS));
        }
        // Whatever ended, the request went with it; a waiting one is still
        // outstanding.
        EXPECT_EQ(c.expected == outcome::waiting, handle->internals->requests != nullptr);
        snmp_free_pdu(state.pdu);
    }
}

// ---- the engine-time cache's bound ----

TEST_F(UsmWorld, EngineTimeCacheKeepsItsBound) {
    constexpr int extra = 50;
    constexpr int total = VARLUNE_ENGINETIME_CACHE_MAX + extra;
    auto id = [](int i) { return engine_id_of("engine-" + std::to_string(i)); };
    // One engine known only unauthenticated, learned before all the others:
    // it goes first when room is needed.
    const bytes unproven = engine_id_of("unproven");
    ASSERT_EQ(0, lcd_set_enginetime(unproven.data(), unproven.size(), 1, 1, 0));
    for (int i = 0; i < total; ++i) {
        advance(1);
        ASSERT_EQ(0, lcd_set_enginetime(id(i).data(), id(i).size(), 1, uint32_t(i), 1));
    }
    int held = 0;
    for (int i = 0; i < total; ++i)
        held += lcd_find_entry(id(i).data(), id(i).size()) != nullptr;
    // The local engine's entry stays, and takes one place.
    ASSERT_NE(nullptr, lcd_find_entry(local.data(), local.size()));
    EXPECT_EQ(VARLUNE_ENGINETIME_CACHE_MAX - 1, held);
    EXPECT_EQ(nullptr, lcd_find_entry(unproven.data(), unproven.size()));
    // What went is what was learned longest ago (one more than the extra
    // ones, for the local engine's place); the newest are there.
    const int gone = extra + 1;
    for (int i = 0; i < gone; ++i)
        EXPECT_EQ(nullptr, lcd_find_entry(id(i).data(), id(i).size())) << i;
    for (int i = gone; i < total; ++i)
        ASSERT_NE(nullptr, lcd_find_entry(id(i).data(), id(i).size())) << i;
    // An engine heard from again is fresh again and stays.
    const bytes kept = id(gone);
    ASSERT_EQ(0, lcd_set_enginetime(kept.data(), kept.size(), 2, 5, 1));
    advance(1);
    const bytes newcomer = engine_id_of("newcomer");
    ASSERT_EQ(0, lcd_set_enginetime(newcomer.data(), newcomer.size(), 1, 1, 1));
    EXPECT_NE(nullptr, lcd_find_entry(kept.data(), kept.size()));
    EXPECT_EQ(nullptr, lcd_find_entry(id(gone + 1).data(), id(gone + 1).size()));
}

// ---- msgMaxSize of the request an answer is built for ----

// The state a passing reportable request leaves, with the msgMaxSize its
// sender named.
void *state_for_request(std::vector<u_char> msg, size_t max_msg_size) {
    varlune_session agent{};
    agent.isAuthoritative = 1;
    received r = process(msg, 2, &agent, SNMP_MSG_FLAG_RPRT_BIT, true, max_msg_size);
    EXPECT_EQ(0, r.rc);
    return r.state_ref;
}

// Both generators hold an answer to the msgMaxSize of the request whose
// state it is built from, and only that answer: another request's state,
// or none, sets no bound.
TEST_F(UsmWorld, AnswerIsHeldToItsRequestsMsgMaxSize) {
    const bytes request = generate_forward(local, "md5user", 2).msg;
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "forward");
        auto answer = [&](void *state, size_t scoped_len) {
            return reverse ? generate_reverse(local, "md5user", 2, state, scoped_pdu(scoped_len))
                           : generate_forward(local, "md5user", 2, state, 1472,
                                              scoped_pdu(scoped_len), false);
        };
        EXPECT_EQ(SNMPERR_TOO_LONG, answer(state_for_request(request, 484), 600).rc);
        const built small = answer(state_for_request(request, 484), 100);
        EXPECT_EQ(0, small.rc);
        EXPECT_LE(small.msg.size(), 484u);
        EXPECT_EQ(0, answer(state_for_request(request, 1472), 600).rc);
        EXPECT_EQ(0, answer(nullptr, 600).rc);
    }
}

} // namespace
